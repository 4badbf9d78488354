#include "libs/core/propagation.h"

#include <atomic>

namespace core {
namespace {

class NoopPropagator : public TextMapPropagator {
 public:
  void Inject(const core::Context&, Carrier&) const override {}
  core::Context Extract(const core::Context& ctx, const Carrier&) const override { return ctx; }
};

std::atomic<std::shared_ptr<const TextMapPropagator>>& Slot() {
  static auto* slot = new std::atomic<std::shared_ptr<const TextMapPropagator>>(std::make_shared<NoopPropagator>());
  return *slot;
}

}  // namespace

std::shared_ptr<const TextMapPropagator> GetTextMapPropagator() { return Slot().load(); }

void SetTextMapPropagator(std::shared_ptr<const TextMapPropagator> propagator) {
  Slot().store(propagator ? std::move(propagator) : std::make_shared<NoopPropagator>());
}

}  // namespace core
