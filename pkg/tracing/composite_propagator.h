// Several propagators as one: injects with each in order and extracts through each in order.
#pragma once

#include <memory>
#include <vector>

#include "pkg/tracing/propagator.h"

namespace nav::tracing {

class CompositePropagator final : public TextMapPropagator {
 public:
  explicit CompositePropagator(std::vector<std::shared_ptr<const TextMapPropagator>> propagators);
  void Inject(const core::Context& ctx, Carrier& carrier) const override;
  core::Context Extract(const core::Context& ctx, const Carrier& carrier) const override;

 private:
  std::vector<std::shared_ptr<const TextMapPropagator>> propagators_;
};

// Trace context followed by baggage: the process-wide format once tracing is enabled.
std::shared_ptr<const TextMapPropagator> DefaultPropagator();

}  // namespace nav::tracing
