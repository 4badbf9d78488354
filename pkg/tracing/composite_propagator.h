// Several propagators as one: injects with each in order and extracts through each in order.
#pragma once

#include <memory>
#include <vector>

#include "libs/core/propagation.h"

namespace nav::tracing {

class CompositePropagator final : public core::TextMapPropagator {
 public:
  explicit CompositePropagator(std::vector<std::shared_ptr<const core::TextMapPropagator>> propagators);
  void Inject(const core::Context& ctx, core::Carrier& carrier) const override;
  core::Context Extract(const core::Context& ctx, const core::Carrier& carrier) const override;

 private:
  std::vector<std::shared_ptr<const core::TextMapPropagator>> propagators_;
};

// Trace context followed by baggage: the process-wide format once tracing is enabled.
std::shared_ptr<const core::TextMapPropagator> DefaultPropagator();

}  // namespace nav::tracing
