// Test helper: starts the connection's tasks on plain threads (the service starts them under its
// fault guard; a fault in a test aborts the test binary instead).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "libs/core/task.h"
#include "libs/log/log.h"

namespace qvamqp::testing {

inline void StartTask(const structlog::Entry&, const std::string& location, std::function<void()> body) {
  core::Go(location, std::move(body));
}

}  // namespace qvamqp::testing
