// Server-side HTTP instrumentation: a server span per request, joined to the caller's trace through
// the propagation headers of the request.
//
//   group.WithMiddleware(httptrace::ServerMiddleware(tracing::Tracer("api"), "navigation.api"));
//
// A handler behind the middleware that names its own span by method and URI starts it from the
// request context, so it becomes a child of the middleware's span:
//
//   auto [ctx, span] = kTracer.Start(r.Context(), httptrace::MethodAndTarget(r), tracing::SpanKind::kServer);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/async/handler.h"
#include "libs/async/request.h"
#include "libs/core/context.h"
#include "libs/core/propagation.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/tracer.h"

namespace nav::tracing::httptrace {

// "%s %s" of the request method and the request URI as received.
std::string MethodAndTarget(const async::Request& request);

// The request's header fields as a carrier: names in lower case, repeated fields joined by ",".
core::Carrier HeaderCarrier(const async::Header& header);

// A server span named `name` with the request attributes set, child of the trace context in the
// request headers (or of the span of the request context when the headers carry none): what the
// middleware runs, for servers that do without it.
std::pair<core::Context, std::shared_ptr<Span>> StartServerSpan(const Tracer& tracer, const async::Request& request,
                                                                 std::string_view name);
// Sets http.status_code and, for 5xx, the error status; then ends the span.
void EndServerSpan(Span& span, int status);

// Runs every request in a server span named `name`; the handler sees the span in the request
// context.
async::Middleware ServerMiddleware(Tracer tracer, std::string name);

}  // namespace nav::tracing::httptrace
