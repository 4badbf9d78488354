// The speed flow: publishes the speed of the RSU. Two inputs that never mix: each reliable antenna
// state of the GNSS flow becomes an on-board AMQP message with the antenna's GNSS speed, and each
// TCMS speed measurement becomes an IT document. Between entries the flow keeps only the latest
// speed of each input, for readers outside it (FlowParts::latest).
//
// The flow is a loop over its queues; it builds nothing. The service builds its parts
// (internal/service/speed_flow.h); tests build them from fakes.
//
// Threads: one task runs the loop and calls the senders; the service wraps each sender so that its
// peer never holds the loop up.
#pragma once

#include <memory>

#include "internal/model/speed/measurement.h"
#include "internal/model/speed/queue.h"
#include "internal/streams/gnss/antenna_state_queue.h"
#include "internal/streams/speed/latest.h"
#include "internal/streams/speed/state.h"
#include "libs/core/channel.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "pkg/sender/sender.h"
#include "pkg/tracing/envelope.h"

namespace nav::streams::speed {

// What the flow runs with. A sender that could not be built is null: its input is then dropped (with
// a debug line per antenna state for AMQP).
struct FlowParts {
  std::shared_ptr<sender::Sender<State>> amqp;
  std::shared_ptr<sender::Sender<model::speed::Measurement>> rest;
  core::Clock* clock = &core::SystemClock();  // the timestamp of every send
  LatestSpeeds latest{};                        // what the flow took last, shared with its readers
};

// Both queues are read; either may be null (absent).
struct FlowQueues {
  gnss::AntennaStateQueue antenna_states;
  model::speed::MeasurementQueue speeds;
};

class Flow {
 public:
  // `ctx` carries the flow's logger; its cancellation ends Run.
  Flow(const core::Context& ctx, FlowParts parts, FlowQueues queues);

  // One step each: the loop calls them for what it takes from the queues; tests call them directly.
  void ProcessAntennaState(const gnss::AntennaStateEnvelope& envelope);
  void ProcessSpeedMeasurement(const model::speed::MeasurementEnvelope& envelope);

  // Takes from both queues until the context is cancelled, then waits for the senders' tasks.
  void Run();

 private:
  const core::Context ctx_;
  const FlowParts parts_;
  const FlowQueues queues_;
};

// Runs the flow on the calling task until `ctx` is cancelled.
void SpeedFlow(const core::Context& ctx, FlowParts parts, FlowQueues queues);

}  // namespace nav::streams::speed
