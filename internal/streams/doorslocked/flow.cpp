#include "internal/streams/doorslocked/flow.h"

#include <utility>

#include "pkg/logging/logging.h"
#include "pkg/tracing/tracer.h"

namespace nav::streams::doorslocked {
namespace {

const tracing::Tracer& FlowTracer() {
  static const auto* tracer = new tracing::Tracer("streams.doorslocked");
  return *tracer;
}

}  // namespace

Flow::Flow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements)
    : ctx_(ctx), parts_(std::move(parts)), measurements_(std::move(measurements)) {}

void Flow::ProcessMeasurements(const MeasurementsEnvelope& envelope) {
  auto [open_ctx, list] = envelope.Open(ctx_);
  auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.doorslocked.process_doorslocked_measurement");
  const core::TimePoint timestamp = parts_.clock->Now();
  const bool significant = parts_.state.AddMeasurements(list);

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

void Flow::Run() {
  while (std::optional<MeasurementsEnvelope> envelope = measurements_->Recv(ctx_)) ProcessMeasurements(*envelope);
  if (parts_.rest) parts_.rest->Wait();
  for (const auto& s : parts_.amqp) s->Wait();
}

void DoorsLockedFlow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements) {
  Flow(ctx, std::move(parts), std::move(measurements)).Run();
}

}  // namespace nav::streams::doorslocked
