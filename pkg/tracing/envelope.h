// A value travelling between tasks together with its producer's trace context, so the consumer's
// spans join the producer's trace.
#pragma once

#include <memory>
#include <utility>

#include "libs/core/context.h"
#include "libs/core/propagation.h"

namespace nav::tracing {

template <typename T>
class Envelope {
 public:
  // Holds `data` and the trace context of `ctx` as the process-wide propagator writes it.
  static Envelope New(const core::Context& ctx, T data) {
    auto carrier = std::make_shared<core::Carrier>();
    core::GetTextMapPropagator()->Inject(ctx, *carrier);
    return Envelope(std::move(carrier), std::move(data));
  }

  // `ctx` extended with the producer's trace context, and the payload.
  std::pair<core::Context, T> Open(const core::Context& ctx) const {
    return {core::GetTextMapPropagator()->Extract(ctx, *carrier_), data_};
  }

  const T& Data() const { return data_; }
  const core::Carrier& GetCarrier() const { return *carrier_; }

 private:
  Envelope(std::shared_ptr<const core::Carrier> carrier, T data) : carrier_(std::move(carrier)), data_(std::move(data)) {}

  std::shared_ptr<const core::Carrier> carrier_;  // written once at creation; copies share it
  T data_;
};

template <typename T>
Envelope<T> NewEnvelope(const core::Context& ctx, T data) {
  return Envelope<T>::New(ctx, std::move(data));
}

}  // namespace nav::tracing
