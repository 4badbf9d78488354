#include "pkg/easysnmp/package.h"

#include "pkg/logging/logging.h"

namespace nav::easysnmp {

structlog::Entry PackageLogger() { return logging::DefaultLogger().With("package", "easysnmp"); }

const tracing::Tracer& PackageTracer() {
  static const auto* tracer = new tracing::Tracer("pkg.easysnmp");
  return *tracer;
}

}  // namespace nav::easysnmp
