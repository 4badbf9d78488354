#include "internal/streams/nearstop/flow.h"

#include <utility>

#include "libs/core/select.h"

namespace nav::streams::nearstop {

Flow::Flow(const core::Context& ctx, FlowParts parts, FlowQueues queues)
    : stateflow::Flow<State>(ctx, std::move(parts), "streams.nearstop"), queues_(std::move(queues)) {}

void Flow::ProcessNearStop(const NearStopEnvelope& envelope) {
  Apply(envelope, "streams.nearstop.process_nearstop_measurement",
        [](State& state, const Measurement& measurement) { return state.AddMeasurement(measurement); });
}

void Flow::ProcessSpeed(const SpeedEnvelope& envelope) {
  auto [open_ctx, measurement] = envelope.Open(FlowContext());
  auto [span_ctx, span] = GetTracer().Start(open_ctx, "streams.nearstop.process_speed_measurement");
  const FlowParts& parts = GetParts();
  if (parts.rest) {
    // A state of its own: the speed is reported, never kept or published over AMQP.
    const State reported(parts.state.RSU(), FromSpeed(measurement.Speed, measurement.TimeOfMeasurement));
    (void)parts.rest->Send(span_ctx, reported, parts.clock->Now());  // logged and metered by the handler
  }
  span->SetStatus(tracing::StatusCode::kOk);
  span->End();
}

void Flow::Run() {
  RunSteps([this] {
    return core::Select()
               .Recv<NearStopEnvelope>(queues_.nearstop, [&](auto envelope) { ProcessNearStop(envelope); })
               .Recv<SpeedEnvelope>(queues_.speed, [&](auto envelope) { ProcessSpeed(envelope); })
               .Wait(FlowContext()) != core::Select::kCancelled;
  });
}

void NearStopFlow(const core::Context& ctx, FlowParts parts, FlowQueues queues) {
  Flow(ctx, std::move(parts), std::move(queues)).Run();
}

}  // namespace nav::streams::nearstop
