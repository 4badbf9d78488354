// Server-side HTTP instrumentation: a server span per request, joined to the caller's trace through
// the propagation headers of the request.
//
//   group.WithMiddleware(httptrace::ServerMiddleware(tracing::Tracer("api"), "navigation.api"));
//
// Handlers that name their own span by method and URI use StartServerSpan with
// MethodAndTarget(request).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/async/handler.h"
#include "libs/async/request.h"
#include "libs/core/context.h"
#include "pkg/tracing/propagator.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/tracer.h"

namespace nav::tracing::httptrace {

// "%s %s" of the request method and the request URI as received.
std::string MethodAndTarget(const async::Request& request);

// The request's header fields as a carrier: names in lower case, repeated fields joined by ",".
Carrier HeaderCarrier(const async::Header& header);

// A server span named `name`, child of the trace context in the request headers (or of the span of
// the request context when the headers carry none), with the request attributes set.
std::pair<core::Context, std::shared_ptr<Span>> StartServerSpan(const Tracer& tracer, const async::Request& request,
                                                                 std::string_view name);
// Sets http.status_code and, for 5xx, the error status; then ends the span.
void EndServerSpan(Span& span, int status);

// Runs every request in a server span named `name`; the handler sees the span in the request
// context.
async::Middleware ServerMiddleware(Tracer tracer, std::string name);

}  // namespace nav::tracing::httptrace
