/*
 * Receives SIGINT and SIGTERM in an ordinary task instead of a signal handler, so the task may log
 * and cancel freely. Blocking has to come first, because sigwait requires its signals to be
 * blocked.
 */
#include "cmd/navigation/signals.h"

#include <csignal>
#include <cstring>

#include "libs/core/task.h"

namespace nav::cmd {
namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StartSignalTask(const structlog::Entry& logger, core::CancelCauseFunc cancel_root) {
  core::Go("signals", [logger, cancel_root = std::move(cancel_root)] {
    sigset_t set = TerminationSignals();
    int signal = 0;
    // A non-zero result means no signal was taken, so the wait is repeated.
    while (sigwait(&set, &signal) != 0) {
    }
    logger.Infof("Received {} signal, closing", strsignal(signal));
    cancel_root(core::New("process interrupted"));
  });
}

}  // namespace nav::cmd
