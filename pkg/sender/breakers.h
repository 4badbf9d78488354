// The circuit breakers of every live handler, for observers (the status page). A handler's breaker
// joins when the handler is built and leaves when the last handler holding it is gone; nothing else
// is kept, and listing never waits for a send (a breaker's lock is held only around its counters).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/circuitbreaker/circuit_breaker.h"

namespace nav::sender {

struct BreakerStatus {
  std::string name{};  // the handler's name ("AMQP GNSS", "REST GNSS", ...)
  circuitbreaker::State state = circuitbreaker::State::kClosed;
  circuitbreaker::Counts counts{};
};

// The breakers of the handlers alive now, by name (handlers of the same name in the order they were
// built). Safe from any thread.
std::vector<BreakerStatus> HandlerBreakers();

namespace detail {
// Adds a handler's breaker to the list; it is dropped once expired.
void RegisterBreaker(const std::shared_ptr<circuitbreaker::CircuitBreaker>& breaker);
}  // namespace detail

}  // namespace nav::sender
