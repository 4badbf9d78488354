// W3C Baggage: the "baggage" key.
#pragma once

#include "libs/core/propagation.h"

namespace nav::tracing {

class BaggagePropagator final : public core::TextMapPropagator {
 public:
  // Writes "baggage" when the context holds any.
  void Inject(const core::Context& ctx, core::Carrier& carrier) const override;
  // Baggage from a well-formed "baggage" value; a malformed one is ignored as a whole.
  core::Context Extract(const core::Context& ctx, const core::Carrier& carrier) const override;
};

}  // namespace nav::tracing
