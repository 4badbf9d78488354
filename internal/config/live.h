// The configuration record in force, shared between the service and the environment watcher. A
// change is decoded into a copy and swapped in whole, so a reader on any thread sees either the old
// or the new record, never a half-updated one. Snapshots stay valid while their holders keep them.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "internal/config/config.h"

namespace nav::config {

class LiveConfig {
 public:
  explicit LiveConfig(Config initial) : current_(std::make_shared<const Config>(std::move(initial))) {}

  std::shared_ptr<const Config> Get() const {
    std::lock_guard lock(mu_);
    return current_;
  }
  void Set(Config next) {
    auto record = std::make_shared<const Config>(std::move(next));
    std::lock_guard lock(mu_);
    current_.swap(record);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Config> current_;
};

}  // namespace nav::config
