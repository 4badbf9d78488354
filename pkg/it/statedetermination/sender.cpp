#include "pkg/it/statedetermination/sender.h"

namespace nav::it::statedetermination::detail {

const core::Error ErrEmptyName = core::New("name cannot be empty");

const circuitbreaker::Options& Breaker() {
  static const circuitbreaker::Options options = circuitbreaker::DefaultOptions();
  return options;
}

}  // namespace nav::it::statedetermination::detail
