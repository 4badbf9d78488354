#include "internal/service/nearstop_flow.h"

#include "internal/service/state_senders.h"
#include "internal/streams/nearstop/senders.h"

namespace nav::service {

core::Context NearStopFlowContext(const core::Context& ctx, const structlog::Entry& logger) {
  return logging::ContextWithLogger(ctx, logger.With("stream", "nearstop"));
}

std::optional<streams::nearstop::FlowParts> BuildNearStopFlow(const core::Context& ctx, const StateFlowInputs& inputs) {
  namespace nearstop = streams::nearstop;
  const structlog::Entry log = logging::ContextLogger(ctx);
  if (!inputs.config.Enabled) {
    log.Warn("Nearstop flow is disabled.");
    return std::nullopt;
  }
  log.Info("Starting Nearstop flow...");
  auto senders = QueueStateSenders<nearstop::State>(
      ctx, "Nearstop", nearstop::getRESTSender(inputs.config.REST, inputs.rest_client, *inputs.clock),
      nearstop::getAMQPSenders(ctx, inputs.config.AMQP, inputs.amqp, inputs.rsu.Number, *inputs.clock),
      "Cannot initialize AMQP senders.");
  return nearstop::FlowParts{nearstop::State(inputs.rsu), senders.rest, senders.amqp, inputs.clock};
}

}  // namespace nav::service
