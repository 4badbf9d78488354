// The fault guard of long-running tasks: a fault (an exception) that escapes a task's body is
// caught at the task boundary, logged with its stack, and handed to a process-wide callback that
// stops the service.
#pragma once

#include <functional>
#include <string>

#include "libs/core/error.h"
#include "libs/core/task.h"
#include "libs/log/log.h"

namespace nav::panichelper {

// Given the logger and the fault's error (empty when the fault carried no error). Does nothing
// until the entry point installs its own; set once at start, before other tasks run.
using PanicCallback = std::function<void(const structlog::Entry& logger, const core::Error& err)>;
void SetGlobalPanicCallback(PanicCallback callback);

// Runs `body`; if it ends with a fault, logs "recovered: %s" at error level with the fields
// location, stack (Base64 in JSON) and panic = true, then calls the global callback.
void DefaultPanicHandler(const structlog::Entry& logger, const std::string& location, const std::function<void()>& body);

// Starts `body` as a task named `location` under DefaultPanicHandler.
void Go(const structlog::Entry& logger, const std::string& location, std::function<void()> body);

// As Go, counted in `tasks` from now until the task ends, and so after its fault, if any, has been
// logged and handed to the callback: whoever waits for `tasks` never finds a fault half reported.
// `tasks` must outlive the task.
void GoInGroup(const structlog::Entry& logger, const std::string& location, core::TaskGroup& tasks,
               std::function<void()> body);

}  // namespace nav::panichelper
