// The doors-locked flow's composition: the state for this RSU and the senders, built once from the
// service's configuration and peers and handed in. The flow itself
// (internal/streams/doorslocked/flow.h) only loops over its queue and its state.
#pragma once

#include <memory>
#include <optional>

#include "internal/streams/doorslocked/flow.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/qvamqp/connection.h"
#include "pkg/configutil/configs/configs.h"
#include "pkg/env/rollingstock/rollingstock.h"
#include "pkg/itclient/http_client.h"

namespace nav::service {

struct StateFlowInputs {
  configutil::configs::StreamConfig config;  // the flow's own copy of its stream section
  std::shared_ptr<itclient::HTTPClient> rest_client;
  std::shared_ptr<qvamqp::Connection> amqp;  // null: no AMQP senders
  env::rollingstock::RSUNumber rsu;
  core::Clock* clock = &core::SystemClock();
};

// Logs "Doorslocked flow is disabled." and gives nothing when the stream is disabled; otherwise logs
// "Starting Doorslocked flow..." and builds the parts, leaving out (and logging) the senders that
// cannot be built. `ctx` carries the flow's logger and bounds the senders' tasks.
std::optional<streams::doorslocked::FlowParts> BuildDoorsLockedFlow(const core::Context& ctx,
                                                                   const StateFlowInputs& inputs);

// The flow's context: `ctx` with the service logger and the field stream "doorslocked".
core::Context DoorsLockedFlowContext(const core::Context& ctx, const structlog::Entry& logger);

}  // namespace nav::service
