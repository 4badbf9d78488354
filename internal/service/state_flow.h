// The composition of a state flow (internal/streams/stateflow): the state for this RSU and the
// senders, built once from the service's configuration and peers and handed in.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/service/state_senders.h"
#include "internal/streams/stateflow/flow.h"
#include "internal/streams/stateflow/senders.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/qvamqp/connection.h"
#include "pkg/configutil/configs/configs.h"
#include "pkg/env/rollingstock/rollingstock.h"
#include "pkg/itclient/http_client.h"
#include "pkg/logging/logging.h"

namespace nav::service {

struct StateFlowInputs {
  configutil::configs::StreamConfig config;  // the flow's own copy of its stream section
  std::shared_ptr<itclient::HTTPClient> rest_client;
  std::shared_ptr<qvamqp::Connection> amqp;  // null: no AMQP senders
  env::rollingstock::RSUNumber rsu;
  core::Clock* clock = &core::SystemClock();
};

// Logs "<name> flow is disabled." and gives nothing when the stream is disabled; otherwise logs
// "Starting <name> flow..." and builds the parts, leaving out the senders that cannot be built and
// logging "Cannot initialize REST sender." or `amqp_failure`. `ctx` carries the flow's logger and
// bounds the senders' tasks.
template <typename State>
std::optional<streams::stateflow::Parts<State>> BuildStateFlow(const core::Context& ctx, const StateFlowInputs& inputs,
                                                               const streams::stateflow::Outputs& outputs,
                                                               const char* amqp_failure) {
  namespace stateflow = streams::stateflow;
  const structlog::Entry log = logging::ContextLogger(ctx);
  if (!inputs.config.Enabled) {
    log.Warn(outputs.name + " flow is disabled.");
    return std::nullopt;
  }
  log.Info("Starting " + outputs.name + " flow...");
  auto senders = QueueStateSenders<State>(
      ctx, outputs.name, stateflow::NewRESTSender<State>(outputs, inputs.config.REST, inputs.rest_client, *inputs.clock),
      stateflow::NewAMQPSenders<State>(ctx, outputs, inputs.config.AMQP, inputs.amqp, *inputs.clock), amqp_failure);
  return stateflow::Parts<State>{State(inputs.rsu), senders.rest, senders.amqp, inputs.clock};
}

// `ctx` with the service logger and the field stream `stream`.
inline core::Context StateFlowContext(const core::Context& ctx, const structlog::Entry& logger, const char* stream) {
  return logging::ContextWithLogger(ctx, logger.With("stream", stream));
}

}  // namespace nav::service
