// The settings of one circuit breaker, as the configuration gives them per connection.
#pragma once

#include <cstdint>

#include "libs/core/duration.h"

namespace nav::circuitbreaker {

struct Options {
  core::Duration Timeout{};             // how long the breaker stays open
  core::Duration CountResetInterval{};  // how often the closed breaker forgets its counts
  uint32_t HalfOpenMaxRequests = 0;     // requests let through while half open
  uint32_t ClosedMaxErrors = 0;         // consecutive errors that open the closed breaker

  friend bool operator==(const Options&, const Options&) = default;
};

}  // namespace nav::circuitbreaker
