// Test helper: a text-map propagator that carries two fixed keys, "traceparent" and "tracestate",
// from a context value to the carrier and back, so transports can be tested without a tracer.
#pragma once

#include <string>

#include "libs/core/context.h"
#include "libs/core/propagation.h"

namespace core::testing {

struct CarriedTrace {
  std::string parent;
  std::string state;
};

inline const ContextKey<CarriedTrace> kCarriedTraceKey{"carried trace"};

class CarrierPropagator : public TextMapPropagator {
 public:
  void Inject(const Context& ctx, Carrier& carrier) const override {
    if (const CarriedTrace* trace = ctx.Value(kCarriedTraceKey)) {
      carrier["traceparent"] = trace->parent;
      if (!trace->state.empty()) carrier["tracestate"] = trace->state;
    }
  }
  Context Extract(const Context& ctx, const Carrier& carrier) const override {
    auto parent = carrier.find("traceparent");
    if (parent == carrier.end()) return ctx;
    auto state = carrier.find("tracestate");
    return ctx.WithValue(kCarriedTraceKey, CarriedTrace{parent->second, state == carrier.end() ? "" : state->second});
  }
};

}  // namespace core::testing
