// The doors-locked flow: the task that applies each list of doors-locked measurements (from the
// DIO2 input or the TCMS) to the state, sends every state to the IT endpoint and, when it changed
// significantly, publishes it over AMQP (on board and to shore at once, to shore again every
// interval by the periodic sender, which repeats the state as it is at each tick).
//
// A state flow (internal/streams/stateflow/flow.h) over one queue. The service builds its parts
// (internal/service/doorslocked_flow.h); tests build them from fakes.
#pragma once

#include "internal/model/doorslocked/queue.h"
#include "internal/streams/doorslocked/state.h"
#include "internal/streams/stateflow/flow.h"
#include "libs/core/context.h"

namespace nav::streams::doorslocked {

using model::doorslocked::MeasurementsEnvelope;
using model::doorslocked::MeasurementsQueue;

using FlowParts = stateflow::Parts<State>;

class Flow : public stateflow::Flow<State> {
 public:
  // `ctx` carries the flow's logger; its cancellation ends Run.
  Flow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements);

  // One list: what the loop calls for each entry; tests call it directly.
  void ProcessMeasurements(const MeasurementsEnvelope& envelope);

  // Takes from the queue until the context is cancelled, then waits for the senders' tasks.
  void Run();

 private:
  const MeasurementsQueue measurements_;
};

// Runs the flow on the calling task until `ctx` is cancelled.
void DoorsLockedFlow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements);

}  // namespace nav::streams::doorslocked
