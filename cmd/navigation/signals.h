// Termination signals: blocked in every thread from the start of main, and taken by one task.
#pragma once

#include "libs/core/context.h"
#include "libs/log/log.h"

namespace nav::cmd {

// Blocks SIGINT and SIGTERM in the calling thread and, through inheritance, in every thread it
// starts afterwards; call first thing in main.
void BlockTerminationSignals();

// Starts the signal task: it waits for the first SIGINT or SIGTERM, logs "Received %s signal,
// closing" and cancels the root with the cause "process interrupted". Later signals stay blocked
// and pending, so they are absorbed and change nothing.
void StartSignalTask(const structlog::Entry& logger, core::CancelCauseFunc cancel_root);

}  // namespace nav::cmd
