#include "internal/streams/speed/flow.h"

#include <utility>

#include "libs/core/select.h"
#include "pkg/logging/logging.h"
#include "pkg/tracing/tracer.h"

namespace nav::streams::speed {
namespace {

const tracing::Tracer& FlowTracer() {
  static const auto* tracer = new tracing::Tracer("streams.speedoverground");
  return *tracer;
}

const core::Error ErrNilSender = core::New("sender can't be nil");

}  // namespace

Flow::Flow(const core::Context& ctx, FlowParts parts, FlowQueues queues)
    : ctx_(ctx), parts_(std::move(parts)), queues_(std::move(queues)) {}

void Flow::ProcessAntennaState(const gnss::AntennaStateEnvelope& envelope) {
  auto [open_ctx, antenna_state] = envelope.Open(ctx_);
  auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.speedoverground.process_gnss_antenna_state");
  if (core::Error err = antenna_state.ValidatePosition()) {
    span->RecordError(err);
    span->SetStatus(tracing::StatusCode::kError, "invalid state");
    span->End();
    return;
  }
  const model::gnss::Measurement& m = antenna_state.GetMeasurement();
  const State state{m.TimeOfMeasurement, model::gnss::String(m.Antenna), m.HeadingSpeed.Speed};
  parts_.latest.SetGNSS({m.TimeOfMeasurement, m.HeadingSpeed.Speed, model::speed::SourceGNSS});
  if (!parts_.amqp) {
    logging::ContextLogger(span_ctx).WithError(ErrNilSender).Debug("");
  } else {
    (void)parts_.amqp->Send(span_ctx, state, parts_.clock->Now());  // logged and metered by the handler
  }
  span->SetStatus(tracing::StatusCode::kOk);
  span->End();
}

void Flow::ProcessSpeedMeasurement(const model::speed::MeasurementEnvelope& envelope) {
  auto [open_ctx, measurement] = envelope.Open(ctx_);
  auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.speedoverground.process_speed_measurement");
  parts_.latest.SetTCMS(measurement);
  if (parts_.rest) (void)parts_.rest->Send(span_ctx, measurement, parts_.clock->Now());  // logged by the handler
  span->End();
}

void Flow::Run() {
  for (;;) {
    const int chosen =
        core::Select()
            .Recv<gnss::AntennaStateEnvelope>(queues_.antenna_states, [&](auto envelope) { ProcessAntennaState(envelope); })
            .Recv<model::speed::MeasurementEnvelope>(queues_.speeds, [&](auto envelope) { ProcessSpeedMeasurement(envelope); })
            .Wait(ctx_);
    if (chosen == core::Select::kCancelled) break;
  }
  // The senders' own tasks end with the same context.
  if (parts_.amqp) parts_.amqp->Wait();
  if (parts_.rest) parts_.rest->Wait();
}

void SpeedFlow(const core::Context& ctx, FlowParts parts, FlowQueues queues) {
  Flow(ctx, std::move(parts), std::move(queues)).Run();
}

}  // namespace nav::streams::speed
