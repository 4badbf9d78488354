// The capacities of the queues between the service's tasks. The queue types sit beside what they
// carry (internal/model/*/queue.h, internal/streams/gnss/antenna_state_queue.h).
#pragma once

#include <cstddef>

namespace nav::service {

inline constexpr size_t stateDeterminationBufferSize = 100;  // doors-locked and near-stop queues
inline constexpr size_t speedBufferSize = 20;                // speed queues
inline constexpr size_t gnssBufferSize = 20;                 // CCU queue and antenna-state queues

}  // namespace nav::service
