// The doors-locked flow: the task that applies each list of doors-locked measurements (from the
// DIO2 input or the TCMS) to the state, sends every state to the IT endpoint and, when it changed
// significantly, publishes it over AMQP (on board and to shore at once, to shore again every
// interval by the periodic sender, which repeats the state as it is at each tick).
//
// The flow is a loop over its queue and its state; it builds nothing. The service builds its parts
// (internal/service/doorslocked_flow.h); tests build them from fakes.
//
// Threads: one task runs the loop and is the only writer of the state; the senders' own tasks read
// the state through its lock.
#pragma once

#include <memory>
#include <vector>

#include "internal/model/doorslocked/queue.h"
#include "internal/streams/doorslocked/state.h"
#include "libs/core/channel.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "pkg/sender/sender.h"
#include "pkg/tracing/envelope.h"

namespace nav::streams::doorslocked {

using model::doorslocked::MeasurementsEnvelope;
using model::doorslocked::MeasurementsQueue;

struct FlowParts {
  State state;
  std::shared_ptr<sender::Sender<State>> rest;                // null: no REST output
  std::vector<std::shared_ptr<sender::Sender<State>>> amqp;  // called in order on a significant change
  core::Clock* clock = &core::SystemClock();                 // the timestamp of every send
};

class Flow {
 public:
  // `ctx` carries the flow's logger; its cancellation ends Run.
  Flow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements);

  // One list: what the loop calls for each entry; tests call it directly.
  void ProcessMeasurements(const MeasurementsEnvelope& envelope);

  // Takes from the queue until the context is cancelled, then waits for the senders' tasks.
  void Run();

  const State& GetState() const { return parts_.state; }

 private:
  const core::Context ctx_;
  FlowParts parts_;
  const MeasurementsQueue measurements_;
};

// Runs the flow on the calling task until `ctx` is cancelled.
void DoorsLockedFlow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements);

}  // namespace nav::streams::doorslocked
