#include "pkg/tracing/composite_propagator.h"

#include <utility>

#include "pkg/tracing/baggage_propagator.h"
#include "pkg/tracing/trace_context_propagator.h"

namespace nav::tracing {

CompositePropagator::CompositePropagator(std::vector<std::shared_ptr<const core::TextMapPropagator>> propagators) {
  for (auto& propagator : propagators) {
    if (propagator) propagators_.push_back(std::move(propagator));
  }
}

void CompositePropagator::Inject(const core::Context& ctx, core::Carrier& carrier) const {
  for (const auto& propagator : propagators_) propagator->Inject(ctx, carrier);
}

core::Context CompositePropagator::Extract(const core::Context& ctx, const core::Carrier& carrier) const {
  core::Context result = ctx;
  for (const auto& propagator : propagators_) result = propagator->Extract(result, carrier);
  return result;
}

std::shared_ptr<const core::TextMapPropagator> DefaultPropagator() {
  return std::make_shared<CompositePropagator>(std::vector<std::shared_ptr<const core::TextMapPropagator>>{
      std::make_shared<TraceContextPropagator>(), std::make_shared<BaggagePropagator>()});
}

}  // namespace nav::tracing
