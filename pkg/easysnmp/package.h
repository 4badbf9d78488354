// The library's logger (field package "easysnmp") and tracer ("pkg.easysnmp").
#pragma once

#include "libs/log/log.h"
#include "pkg/tracing/tracer.h"

namespace nav::easysnmp {

structlog::Entry PackageLogger();
const tracing::Tracer& PackageTracer();

}  // namespace nav::easysnmp
