#include "pkg/tracing/span.h"

#include <utility>

namespace nav::tracing {

const std::shared_ptr<Span>& NoopSpan() {
  static const auto* span = new std::shared_ptr<Span>(std::make_shared<NonRecordingSpan>(SpanContext()));
  return *span;
}

core::Context ContextWithSpan(const core::Context& ctx, std::shared_ptr<Span> span) {
  return ctx.WithValue(core::kCurrentSpanKey, std::shared_ptr<core::SpanHandle>(std::move(span)));
}

core::Context ContextWithRemoteSpanContext(const core::Context& ctx, const SpanContext& span_context) {
  const SpanContext& sc = span_context;
  SpanContext remote(sc.GetTraceId(), sc.GetSpanId(), sc.Flags(), sc.State(), true);
  return ContextWithSpan(ctx, std::make_shared<NonRecordingSpan>(std::move(remote)));
}

std::shared_ptr<Span> SpanFromContext(const core::Context& ctx) {
  const auto* handle = ctx.Value(core::kCurrentSpanKey);
  if (handle && *handle) {
    if (auto span = std::dynamic_pointer_cast<Span>(*handle)) return span;
  }
  return NoopSpan();
}

SpanContext SpanContextFromContext(const core::Context& ctx) { return SpanFromContext(ctx)->GetSpanContext(); }

}  // namespace nav::tracing
