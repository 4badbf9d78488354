// Process-wide tracing set-up: the propagation format, the tracer provider with its resource,
// sampler and batching, and the OTLP exporter chosen by the endpoint's port (4317 gRPC, 4318 HTTP).
#pragma once

#include <functional>

#include "libs/core/context.h"
#include "libs/core/error.h"
#include "pkg/tracing/config.h"
#include "pkg/tracing/resource.h"

namespace nav::tracing {

// "only gRPC and HTTP addresses are supported"
extern const core::Error ErrUnsupportedAddress;
// "service name cannot be empty"
extern const core::Error ErrEmptyServiceName;

// Shuts down every registered provider in registration order (each flushes and stops its
// exporter), forgets them and returns their errors joined.
using ShutdownFunc = std::function<core::Error(const core::Context&)>;

// What Init gives: the shutdown function (none when tracing is disabled) and the error; a failed
// start has both.
struct Setup {
  ShutdownFunc shutdown;
  core::Error err;
};

// Disabled: no shutdown function, no error, nothing installed. Enabled: installs the trace-context
// and baggage propagator, then builds and installs the provider. When building fails the
// propagator stays installed and the shutdown function comes back together with the error.
// Logs through the context's logger with the field package "tracing".
Setup Init(const core::Context& ctx, const Config& config, const EnvLookup& lookup = LookupEnv);

}  // namespace nav::tracing
