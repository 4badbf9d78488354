/*
 * Hands out one tracer, created on the first call, and a logger derived from the context given.
 */
#include "internal/hal/ccu/package.h"

#include "pkg/logging/logging.h"

namespace nav::hal::ccu {

const tracing::Tracer& Tracer() {
  static const tracing::Tracer tracer("hal.ccu");
  return tracer;
}

structlog::Entry CCULogger(const core::Context& ctx) { return logging::ContextLogger(ctx).With("hal", "ccu"); }

}  // namespace nav::hal::ccu
