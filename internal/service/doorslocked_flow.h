// The doors-locked flow's composition: the state for this RSU and the senders, built once from the
// service's configuration and peers and handed in. The flow itself
// (internal/streams/doorslocked/flow.h) only loops over its queue and its state.
#pragma once

#include <optional>

#include "internal/service/state_flow.h"
#include "internal/streams/doorslocked/flow.h"

namespace nav::service {

// Builds the parts as BuildStateFlow does, under the name "Doorslocked".
std::optional<streams::doorslocked::FlowParts> BuildDoorsLockedFlow(const core::Context& ctx,
                                                                   const StateFlowInputs& inputs);

// The flow's context: `ctx` with the service logger and the field stream "doorslocked".
core::Context DoorsLockedFlowContext(const core::Context& ctx, const structlog::Entry& logger);

}  // namespace nav::service
