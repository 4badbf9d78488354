// A package's tracer: a named handle that starts spans through the process-wide provider as it is
// at the time of the call, so tracers may be created before tracing is set up.
//
//   const tracing::Tracer kTracer("hal.ccu");
//   auto [ctx, span] = kTracer.StartScoped(parent, "hal.ccu.read", tracing::SpanKind::kClient);
//   ...  // the span ends when `span` leaves the scope
//
// Start hands out the bare span for one that outlives the scope that starts it; its owner ends it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/core/context.h"
#include "pkg/tracing/attribute.h"
#include "pkg/tracing/scoped_span.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/span_data.h"

namespace nav::tracing {

class Tracer {
 public:
  explicit Tracer(std::string name, std::string version = {});

  // Starts a span as a child of the context's span. While tracing is off this allocates nothing
  // and returns the context unchanged with a span that does nothing.
  std::pair<core::Context, std::shared_ptr<Span>> Start(const core::Context& ctx, std::string_view name,
                                                        SpanKind kind = SpanKind::kInternal,
                                                        Attributes attributes = {}) const;
  // Start with the span in a guard that ends it when it leaves the caller's scope.
  std::pair<core::Context, ScopedSpan> StartScoped(const core::Context& ctx, std::string_view name,
                                                   SpanKind kind = SpanKind::kInternal,
                                                   Attributes attributes = {}) const;

  const InstrumentationScope& Scope() const { return scope_; }

 private:
  InstrumentationScope scope_;
};

}  // namespace nav::tracing
