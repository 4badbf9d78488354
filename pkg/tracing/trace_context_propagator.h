// W3C Trace Context: the "traceparent" and "tracestate" keys.
#pragma once

#include <optional>
#include <string_view>

#include "libs/core/propagation.h"
#include "pkg/tracing/span_context.h"

namespace nav::tracing {

class TraceContextPropagator final : public core::TextMapPropagator {
 public:
  // Writes "traceparent" (and "tracestate" when not empty) for a valid current span.
  void Inject(const core::Context& ctx, core::Carrier& carrier) const override;
  // A remote parent from a well-formed "traceparent"; a malformed "tracestate" is ignored.
  core::Context Extract(const core::Context& ctx, const core::Carrier& carrier) const override;
};

// The span context of a "traceparent" value (flags other than sampled are cleared), or none when
// the value is malformed or carries an all-zero identifier.
std::optional<SpanContext> ParseTraceParent(std::string_view header);
std::string FormatTraceParent(const SpanContext& span_context);

}  // namespace nav::tracing
