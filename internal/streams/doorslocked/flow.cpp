#include "internal/streams/doorslocked/flow.h"

#include <optional>
#include <utility>
#include <vector>

namespace nav::streams::doorslocked {

Flow::Flow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements)
    : stateflow::Flow<State>(ctx, std::move(parts), "streams.doorslocked"), measurements_(std::move(measurements)) {}

void Flow::ProcessMeasurements(const MeasurementsEnvelope& envelope) {
  Apply(envelope, "streams.doorslocked.process_doorslocked_measurement",
        [](State& state, const std::vector<Measurement>& list) { return state.AddMeasurements(list); });
}

void Flow::Run() {
  RunSteps([this] {
    std::optional<MeasurementsEnvelope> envelope = measurements_->Recv(FlowContext());
    if (envelope) ProcessMeasurements(*envelope);
    return envelope.has_value();
  });
}

void DoorsLockedFlow(const core::Context& ctx, FlowParts parts, MeasurementsQueue measurements) {
  Flow(ctx, std::move(parts), std::move(measurements)).Run();
}

}  // namespace nav::streams::doorslocked
