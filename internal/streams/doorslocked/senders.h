// Where the doors-locked flow's states go: every state to the IT endpoint as "Doorslocked", a
// significant change on board and to shore of RSU `rsu` at once, and to shore again every interval.
#pragma once

#include <cstdint>

#include "internal/streams/stateflow/senders.h"

namespace nav::streams::doorslocked {

stateflow::Outputs Outputs(uint32_t rsu);

}  // namespace nav::streams::doorslocked
