// The near-stop flow: the task that applies each near-stop measurement (from the DIO2 input or the
// TCMS, through the "Nearstop" splitter) to the state, sends every state to the IT endpoint and,
// when it changed significantly, publishes it over AMQP (on board at once, to shore at once and
// again every interval, the repeat carrying the state as it is at each tick). Each speed
// measurement (through the "Speed" splitter) is reported to the IT endpoint only, as "Stopped" at
// or below 5 km/h; it changes neither the state nor the AMQP output.
//
// A state flow (internal/streams/stateflow/flow.h) over two queues. The service builds its parts
// (internal/service/nearstop_flow.h); tests build them from fakes.
//
// Threads: the task waits on both queues at once (no polling) and takes ready entries in random
// order, so neither input starves the other.
#pragma once

#include "internal/model/nearstop/queue.h"
#include "internal/model/speed/measurement.h"
#include "internal/model/speed/queue.h"
#include "internal/streams/nearstop/state.h"
#include "internal/streams/stateflow/flow.h"
#include "libs/core/context.h"

namespace nav::streams::nearstop {

using NearStopEnvelope = model::nearstop::MeasurementEnvelope;
using SpeedEnvelope = model::speed::MeasurementEnvelope;

using FlowParts = stateflow::Parts<State>;

// The inputs; either may be null (absent), and is then never read.
struct FlowQueues {
  model::nearstop::MeasurementQueue nearstop;
  model::speed::MeasurementQueue speed;
};

class Flow : public stateflow::Flow<State> {
 public:
  // `ctx` carries the flow's logger; its cancellation ends Run.
  Flow(const core::Context& ctx, FlowParts parts, FlowQueues queues);

  // One step each: the loop calls them for what it takes from the queues; tests call them directly.
  void ProcessNearStop(const NearStopEnvelope& envelope);
  void ProcessSpeed(const SpeedEnvelope& envelope);

  // Takes from both queues until the context is cancelled, then waits for the senders' tasks.
  void Run();

 private:
  const FlowQueues queues_;
};

// Runs the flow on the calling task until `ctx` is cancelled.
void NearStopFlow(const core::Context& ctx, FlowParts parts, FlowQueues queues);

}  // namespace nav::streams::nearstop
