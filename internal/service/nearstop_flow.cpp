#include "internal/service/nearstop_flow.h"

#include "internal/streams/nearstop/senders.h"

namespace nav::service {

core::Context NearStopFlowContext(const core::Context& ctx, const structlog::Entry& logger) {
  return StateFlowContext(ctx, logger, "nearstop");
}

std::optional<streams::nearstop::FlowParts> BuildNearStopFlow(const core::Context& ctx, const StateFlowInputs& inputs) {
  return BuildStateFlow<streams::nearstop::State>(ctx, inputs, streams::nearstop::Outputs(inputs.rsu.Number),
                                                  "Cannot initialize AMQP senders.");
}

}  // namespace nav::service
