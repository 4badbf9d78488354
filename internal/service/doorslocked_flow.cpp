#include "internal/service/doorslocked_flow.h"

#include "internal/streams/doorslocked/senders.h"

namespace nav::service {

core::Context DoorsLockedFlowContext(const core::Context& ctx, const structlog::Entry& logger) {
  return StateFlowContext(ctx, logger, "doorslocked");
}

std::optional<streams::doorslocked::FlowParts> BuildDoorsLockedFlow(const core::Context& ctx,
                                                                   const StateFlowInputs& inputs) {
  return BuildStateFlow<streams::doorslocked::State>(ctx, inputs, streams::doorslocked::Outputs(inputs.rsu.Number),
                                                     "Cannot initialize AMQP sender.");
}

}  // namespace nav::service
