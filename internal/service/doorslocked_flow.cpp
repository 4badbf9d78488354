#include "internal/service/doorslocked_flow.h"

#include "internal/service/state_senders.h"
#include "internal/streams/doorslocked/senders.h"

namespace nav::service {

core::Context DoorsLockedFlowContext(const core::Context& ctx, const structlog::Entry& logger) {
  return logging::ContextWithLogger(ctx, logger.With("stream", "doorslocked"));
}

std::optional<streams::doorslocked::FlowParts> BuildDoorsLockedFlow(const core::Context& ctx,
                                                                   const StateFlowInputs& inputs) {
  namespace doorslocked = streams::doorslocked;
  const structlog::Entry log = logging::ContextLogger(ctx);
  if (!inputs.config.Enabled) {
    log.Warn("Doorslocked flow is disabled.");
    return std::nullopt;
  }
  log.Info("Starting Doorslocked flow...");
  auto senders = QueueStateSenders<doorslocked::State>(
      ctx, "Doorslocked", doorslocked::getRESTSender(inputs.config.REST, inputs.rest_client, *inputs.clock),
      doorslocked::getAMQPSenders(ctx, inputs.config.AMQP, inputs.amqp, inputs.rsu.Number, *inputs.clock),
      "Cannot initialize AMQP sender.");
  return doorslocked::FlowParts{doorslocked::State(inputs.rsu), senders.rest, senders.amqp, inputs.clock};
}

}  // namespace nav::service
