// Service logging: set-up from the configuration, the default logger, run-time level changes and
// the logger carried by contexts (with the trace fields of the current span).
#pragma once

#include <memory>

#include "libs/core/context.h"
#include "libs/log/log.h"
#include "pkg/logging/config.h"

namespace nav::logging {

// With service and team set: configures `logger`, returns the service logger (fields service, team,
// env, version), remembers it as the default logger and logs "Logging at %s level.". Otherwise a
// plain entry on `logger`, which stays as it was.
structlog::Entry Init(const Config& config, structlog::Logger& logger);

// The layout the configuration asks for: JSON lines or coloured text.
std::shared_ptr<const structlog::Formatter> NewFormatter(const Config& config);

// Installs the layout and the level of the configuration on `logger`.
void Configure(const Config& config, structlog::Logger& logger);

// Applies a changed level to the default logger, logging "Changing log level from %s to %s" first.
void Update(const Config& config);

// The service logger once Init ran, else a plain entry on the process-wide logger.
structlog::Entry DefaultLogger();

// A context carrying `logger` extended with the trace fields of `ctx`.
core::Context ContextWithLogger(const core::Context& ctx, const structlog::Entry& logger);

// The context's logger (or the default logger) with the trace fields of the context's span.
structlog::Entry ContextLogger(const core::Context& ctx);

}  // namespace nav::logging
