// Where the near-stop flow's states go: every state to the IT endpoint as "Nearstop", a significant
// change on board at once, and to shore of RSU `rsu` at once and again every interval.
#pragma once

#include <cstdint>

#include "internal/streams/stateflow/senders.h"

namespace nav::streams::nearstop {

stateflow::Outputs Outputs(uint32_t rsu);

}  // namespace nav::streams::nearstop
