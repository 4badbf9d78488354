// Package-wide handles of the CCU clients: the tracer "hal.ccu" and the CCU logger.
#pragma once

#include "libs/core/context.h"
#include "libs/log/log.h"
#include "pkg/tracing/tracer.h"

namespace nav::hal::ccu {

const tracing::Tracer& Tracer();

// The context's logger with the field hal = "ccu".
structlog::Entry CCULogger(const core::Context& ctx);

}  // namespace nav::hal::ccu
