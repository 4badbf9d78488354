// The near-stop flow's composition: the state for this RSU and the senders, built once from the
// service's configuration and peers and handed in. The flow itself (internal/streams/nearstop/flow.h)
// only loops over its queues and its state.
#pragma once

#include <optional>

#include "internal/service/state_flow.h"
#include "internal/streams/nearstop/flow.h"

namespace nav::service {

// Builds the parts as BuildStateFlow does, under the name "Nearstop".
std::optional<streams::nearstop::FlowParts> BuildNearStopFlow(const core::Context& ctx, const StateFlowInputs& inputs);

// The flow's context: `ctx` with the service logger and the field stream "nearstop".
core::Context NearStopFlowContext(const core::Context& ctx, const structlog::Entry& logger);

}  // namespace nav::service
