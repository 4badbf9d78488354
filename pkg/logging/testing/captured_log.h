// Test helper: a captured log (libs/log/testing) that can also be carried by a context.
#pragma once

#include "libs/core/context.h"
#include "libs/log/testing/captured_log.h"
#include "pkg/logging/logging.h"

namespace nav::logging::testing {

class CapturedLog : public structlog::testing::CapturedLog {
 public:
  // A context whose logger writes here.
  core::Context Context(const core::Context& parent = core::Context::Background()) {
    return ContextWithLogger(parent, Entry());
  }
};

}  // namespace nav::logging::testing
