// The last words of a process killed by a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT):
// one fatal log line in the service's layout, with the signal's name and the stack, written to
// standard error; then the signal's default action ends the process, so the platform sees the
// signal in the exit status and restarts it.
//
// Everything that allocates or takes a lock happens at install time: the line is prepared per
// signal around the two parts known only at the fault (time and stack), and the stack printer is
// loaded. The handler itself uses only async-signal-safe calls (clock_gettime, backtrace into a
// pipe, read, write, sigaction, raise). Install once, from the main thread, after logging is set
// up; the main thread also gets an alternate signal stack, so its stack overflow is reported too.
#pragma once

#include "libs/log/formatter.h"

namespace nav::panichelper {

// `fields` are the service logger's fields (identity), rendered by `formatter` like any line.
void InstallFatalSignalHandlers(const structlog::Formatter& formatter, const structlog::Fields& fields);

}  // namespace nav::panichelper
