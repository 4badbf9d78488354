// Turning a relative wait into a monotonic deadline without overflow: callers pass
// Duration::max() or other huge values to mean "practically never".
#pragma once

#include <algorithm>
#include <chrono>

namespace core {

// now + timeout on the monotonic clock, capped a century ahead.
inline std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::nanoseconds timeout) {
  constexpr std::chrono::nanoseconds kCentury = std::chrono::hours(24 * 365 * 100);
  return std::chrono::steady_clock::now() + std::min(timeout, kCentury);
}

}  // namespace core
