// Handlers and middleware. A handler answers one request; it may be called from many threads at
// once. A middleware takes the next handler and returns a handler that wraps it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "libs/async/request.h"
#include "libs/async/response.h"

namespace async {

using HandlerFunc = std::function<void(ResponseWriter& w, const Request& r)>;

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void ServeHTTP(ResponseWriter& w, const Request& r) = 0;
};

using Middleware = std::function<HandlerFunc(HandlerFunc next)>;

// A handler function that calls `handler` (which it keeps alive).
HandlerFunc ToHandlerFunc(std::shared_ptr<Handler> handler);

// `handler` wrapped by `middleware`; the first middleware of the list sees the request first.
HandlerFunc Chain(const std::vector<Middleware>& middleware, HandlerFunc handler);

}  // namespace async
