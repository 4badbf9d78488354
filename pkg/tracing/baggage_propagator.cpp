#include "pkg/tracing/baggage_propagator.h"

#include "pkg/tracing/baggage.h"

namespace nav::tracing {

void BaggagePropagator::Inject(const core::Context& ctx, core::Carrier& carrier) const {
  Baggage baggage = BaggageFromContext(ctx);
  if (!baggage.Empty()) carrier["baggage"] = baggage.ToString();
}

core::Context BaggagePropagator::Extract(const core::Context& ctx, const core::Carrier& carrier) const {
  auto found = carrier.find("baggage");
  if (found == carrier.end()) return ctx;
  auto baggage = Baggage::Parse(found->second);
  if (!baggage.ok() || baggage->Empty()) return ctx;
  return ContextWithBaggage(ctx, std::move(*baggage));
}

}  // namespace nav::tracing
