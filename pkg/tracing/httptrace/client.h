// Client-side HTTP instrumentation for libcurl requests: a client span per request and the
// propagation headers that carry it to the server.
//
//   httptrace::ClientRequestSpan traced(ctx, "PUT", url);
//   headers = traced.AppendHeaders(headers);
//   CURLcode code = curl_easy_perform(curl);
//   code == CURLE_OK ? traced.End(status) : traced.End(core::Errorf("{}", curl_easy_strerror(code)));
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "libs/core/context.h"
#include "libs/core/error.h"
#include "libs/core/propagation.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/tracer.h"

namespace nav::tracing::httptrace {

class ClientRequestSpan {
 public:
  // Starts the client span "HTTP <method>" as a child of the context's span and prepares the
  // propagation headers for it.
  ClientRequestSpan(const core::Context& ctx, std::string_view method, std::string_view url);
  // Ends the span if End was not called (the request was given up).
  ~ClientRequestSpan();
  ClientRequestSpan(const ClientRequestSpan&) = delete;
  ClientRequestSpan& operator=(const ClientRequestSpan&) = delete;

  const core::Context& Context() const { return ctx_; }
  Span& GetSpan() const { return *span_; }
  // The propagation headers, by lower-case name.
  const core::Carrier& Headers() const { return headers_; }
  // `list` with one "name: value" line per propagation header; the caller frees the list.
  curl_slist* AppendHeaders(curl_slist* list) const;

  // A response arrived: http.status_code, and the error status for 4xx and 5xx.
  void End(long status);
  // No response: the error is recorded and the status set to error with its text.
  void End(const core::Error& err);

 private:
  core::Context ctx_;
  std::shared_ptr<Span> span_;
  core::Carrier headers_;
};

}  // namespace nav::tracing::httptrace
