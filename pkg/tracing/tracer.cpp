#include "pkg/tracing/tracer.h"

#include "pkg/tracing/tracer_provider.h"

namespace nav::tracing {

Tracer::Tracer(std::string name, std::string version) : scope_{std::move(name), std::move(version)} {}

std::pair<core::Context, std::shared_ptr<Span>> Tracer::Start(const core::Context& ctx, std::string_view name,
                                                              SpanKind kind, Attributes attributes) const {
  if (auto provider = GetTracerProvider()) return provider->StartSpan(ctx, scope_, name, kind, std::move(attributes));
  // A recording parent must not be handed back as the new span: its owner ends it.
  auto parent = SpanFromContext(ctx);
  if (!parent->IsRecording()) return {ctx, std::move(parent)};
  return {ContextWithSpan(ctx, NoopSpan()), NoopSpan()};
}

std::pair<core::Context, ScopedSpan> Tracer::StartScoped(const core::Context& ctx, std::string_view name,
                                                         SpanKind kind, Attributes attributes) const {
  auto [started, span] = Start(ctx, name, kind, std::move(attributes));
  return {std::move(started), ScopedSpan(std::move(span))};
}

}  // namespace nav::tracing
