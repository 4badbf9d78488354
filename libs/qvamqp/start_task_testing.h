// Test helper: starts the connection's tasks on plain threads (the service starts them under its
// fault guard; a fault in a test aborts the test binary instead).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "libs/core/task.h"
#include "libs/log/log.h"

namespace qvamqp::testing {

inline void StartTask(const structlog::Entry&, const std::string& location, core::TaskGroup& tasks,
                      std::function<void()> body) {
  tasks.Add(1);
  core::Go(location, [&tasks, body = std::move(body)] {
    body();
    tasks.Done();
  });
}

}  // namespace qvamqp::testing
