// One process-wide timer thread that runs short callbacks after a delay (context deadlines, tickers).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace core {

using TimerId = uint64_t;

// Runs `callback` on the timer thread once `delay` has passed (monotonic time). Callbacks must not block.
TimerId AfterFunc(std::chrono::nanoseconds delay, std::function<void()> callback);
// Prevents a pending callback from running; returns false when it already ran or was stopped.
bool StopTimer(TimerId id);

}  // namespace core
