// The outputs of the door and stop flows, as their compositions wrap them: each sender sends from
// a bounded queue on its own task, so that a slow IT endpoint or a frozen broker delays only itself,
// never the flow or another output. The IT and on-board senders get a detached copy of each state
// (the state at that measurement); the periodic to-shore sender gets the flow's handle, so that its
// repeats carry the state as it is at each tick.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/core/context.h"
#include "libs/core/result.h"
#include "pkg/logging/logging.h"
#include "pkg/sender/queued_sender.h"
#include "pkg/sender/sender.h"

namespace nav::service {

// The states that wait for one output of a door or stop flow before the newest are dropped.
inline constexpr size_t stateDeterminationSenderQueueSize = 20;

template <typename State>
struct StateSenders {
  std::shared_ptr<sender::Sender<State>> rest;                // null when it could not be built
  std::vector<std::shared_ptr<sender::Sender<State>>> amqp;  // empty when they could not be built
};

// Logs "Cannot initialize REST sender." or `amqp_failure` for what could not be built and wraps the
// rest. `amqp` is the event sender followed by the periodic sender.
template <typename State>
StateSenders<State> QueueStateSenders(const core::Context& ctx, const std::string& name,
                                      core::Result<std::shared_ptr<sender::Sender<State>>> rest,
                                      core::Result<std::vector<std::shared_ptr<sender::Sender<State>>>> amqp,
                                      const char* amqp_failure) {
  const structlog::Entry log = logging::ContextLogger(ctx);
  StateSenders<State> senders;
  if (rest.ok()) {
    senders.rest = sender::QueuedSender<State>::New(ctx, "IT StateDetermination " + name, *rest,
                                                    stateDeterminationSenderQueueSize);
  } else {
    log.WithError(rest.error()).Warn("Cannot initialize REST sender.");
  }
  if (amqp.ok()) {
    for (size_t i = 0; i < amqp->size(); ++i) {
      const bool periodic = i + 1 == amqp->size() && amqp->size() > 1;
      senders.amqp.push_back(sender::QueuedSender<State>::New(
          ctx, "AMQP " + name, (*amqp)[i], stateDeterminationSenderQueueSize,
          periodic ? sender::QueuedCopy::kShared : sender::QueuedCopy::kDetached));
    }
  } else {
    log.WithError(amqp.error()).Warn(amqp_failure);
  }
  return senders;
}

}  // namespace nav::service
