/*
 * Defines what the splitter template needs outside the header: its two fixed errors and a logger
 * tagged with the package.
 */
#include "pkg/pipeline/splitter.h"

namespace nav::pipeline::detail {

const core::Error ErrEmptyName = core::New("name cannot be an empty string");
const core::Error ErrNoInput = core::New("input channel cannot be nil");

structlog::Entry PackageLogger() { return logging::DefaultLogger().With("package", "pipeline"); }

}  // namespace nav::pipeline::detail
