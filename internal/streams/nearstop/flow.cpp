#include "internal/streams/nearstop/flow.h"

#include <utility>

#include "libs/core/select.h"
#include "pkg/logging/logging.h"
#include "pkg/tracing/tracer.h"

namespace nav::streams::nearstop {
namespace {

const tracing::Tracer& FlowTracer() {
  static const auto* tracer = new tracing::Tracer("streams.nearstop");
  return *tracer;
}

}  // namespace

Flow::Flow(const core::Context& ctx, FlowParts parts, FlowQueues queues)
    : ctx_(ctx), parts_(std::move(parts)), queues_(std::move(queues)) {}

void Flow::ProcessNearStop(const NearStopEnvelope& envelope) {
  auto [open_ctx, measurement] = envelope.Open(ctx_);
  auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.nearstop.process_nearstop_measurement");
  const bool significant = parts_.state.AddMeasurement(measurement);
  const core::TimePoint timestamp = parts_.clock->Now();

  std::vector<core::Error> errors;
  if (parts_.rest) errors.push_back(parts_.rest->Send(span_ctx, parts_.state, timestamp));
  if (significant) {
    for (const auto& s : parts_.amqp) errors.push_back(s->Send(span_ctx, parts_.state, timestamp));
  }
  const core::Error err = core::Join(std::move(errors));
  if (err) {
    span->RecordError(err);
    logging::DefaultLogger().WithError(err).Error("Failed to process measurement");
    span->SetStatus(tracing::StatusCode::kError, "failed to process measurement");
  } else {
    span->SetStatus(tracing::StatusCode::kOk);
  }
  parts_.state.ObserveEnd(span_ctx, *span, err);
  span->End();
}

void Flow::ProcessSpeed(const SpeedEnvelope& envelope) {
  auto [open_ctx, measurement] = envelope.Open(ctx_);
  auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.nearstop.process_speed_measurement");
  if (parts_.rest) {
    // A state of its own: the speed is reported, never kept or published over AMQP.
    const State reported(parts_.state.RSU(), FromSpeed(measurement.Speed, measurement.TimeOfMeasurement));
    (void)parts_.rest->Send(span_ctx, reported, parts_.clock->Now());  // logged and metered by the handler
  }
  span->SetStatus(tracing::StatusCode::kOk);
  span->End();
}

void Flow::Run() {
  for (;;) {
    const int chosen = core::Select()
                           .Recv<NearStopEnvelope>(queues_.nearstop, [&](auto envelope) { ProcessNearStop(envelope); })
                           .Recv<SpeedEnvelope>(queues_.speed, [&](auto envelope) { ProcessSpeed(envelope); })
                           .Wait(ctx_);
    if (chosen == core::Select::kCancelled) break;
  }
  if (parts_.rest) parts_.rest->Wait();
  for (const auto& s : parts_.amqp) s->Wait();
}

void NearStopFlow(const core::Context& ctx, FlowParts parts, FlowQueues queues) {
  Flow(ctx, std::move(parts), std::move(queues)).Run();
}

}  // namespace nav::streams::nearstop
