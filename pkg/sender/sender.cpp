#include "pkg/sender/periodic_sender.h"
#include "pkg/sender/sender.h"

namespace nav::sender {

namespace detail {
const tracing::Tracer& PackageTracer() {
  static const auto* tracer = new tracing::Tracer("pkg.sender");
  return *tracer;
}
const core::Error ErrNoHandlers = core::New("handlers cannot be empty");
}  // namespace detail

core::Error PeriodicOptions::Validate() const {
  if (Interval == core::Duration::zero()) return core::New("interval cannot be zero");
  // A negative interval cannot drive a ticker; refusing it keeps a configuration typo from
  // stopping the service.
  if (Interval < core::Duration::zero()) return core::New("interval cannot be negative");
  return {};
}

}  // namespace nav::sender
