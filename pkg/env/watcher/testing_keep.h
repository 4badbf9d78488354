// For tests: objects the watcher's detached tasks use. A task may still be finishing a step when its
// test ends, so these live as long as the process, reachable from here (not leaked).
#pragma once

#include <memory>
#include <vector>

namespace nav::env::watcher::testing {

// A new T that is never destroyed. Test fixtures are built one at a time, so no lock is needed.
template <typename T>
T& KeptForTheProcess() {
  static auto* kept = new std::vector<std::unique_ptr<T>>();
  kept->push_back(std::make_unique<T>());
  return *kept->back();
}

}  // namespace nav::env::watcher::testing
