// One HTTP request as handlers and middleware see it. Copies are cheap: the received parts are
// shared and immutable; the context, the matched route pattern and the path parameters are the
// parts that middleware and the router replace, each on a copy (WithContext, WithRoute).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "libs/async/header.h"
#include "libs/core/context.h"
#include "libs/core/result.h"

namespace async {

class Request {
 public:
  // Parses `target` (origin form "/path?query", absolute form "http://host/path" or "*").
  // Fails for a target that is none of these or holds a bad percent escape. The context starts as
  // the background context. Servers build requests this way; tests of handlers may too.
  static core::Result<Request> New(std::string method, std::string target, Header header = {}, std::string body = {},
                                   std::string remote_addr = {});

  const std::string& Method() const { return data_->method; }
  // The request URI exactly as received: what tracing names server spans by.
  const std::string& Target() const { return data_->target; }
  // The percent-decoded path of the target, the part that routing matches.
  const std::string& Path() const { return data_->path; }
  // The query of the target without "?", still encoded.
  const std::string& RawQuery() const { return data_->raw_query; }
  const Header& Headers() const { return data_->header; }
  const std::string& Body() const { return data_->body; }
  // "ip:port" of the peer; empty for requests that did not come from a socket.
  const std::string& RemoteAddr() const { return data_->remote_addr; }

  // The request context: cancelled when the client goes away while the request is handled, when
  // the server gives up on the request at shutdown, or once the handler has returned. Carries what
  // middleware puts in it ("routeName", "readinessConditions", the logger, the span, ...).
  const core::Context& Context() const { return ctx_; }
  Request WithContext(core::Context ctx) const;

  // The route pattern that matched, as registered ("/v1/items/{id}"); empty before routing.
  const std::string& Pattern() const { return pattern_; }
  // The value of the path parameter `name` ("{name}" in the pattern, "*" for a trailing
  // wildcard), or "" when the pattern has none.
  std::string PathValue(std::string_view name) const;
  const std::map<std::string, std::string, std::less<>>& PathValues() const { return path_values_; }
  Request WithRoute(std::string pattern, std::map<std::string, std::string, std::less<>> path_values) const;

 private:
  struct Data {
    std::string method;
    std::string target;
    std::string path;
    std::string raw_query;
    Header header;
    std::string body;
    std::string remote_addr;
  };
  explicit Request(std::shared_ptr<const Data> data) : data_(std::move(data)), ctx_(core::Context::Background()) {}

  std::shared_ptr<const Data> data_;
  core::Context ctx_;
  std::string pattern_;
  std::map<std::string, std::string, std::less<>> path_values_;
};

}  // namespace async
