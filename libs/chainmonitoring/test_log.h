// Test helper: a logger at trace level whose lines are kept and can be awaited.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/log/log.h"

namespace chainmonitoring::testing {

class CapturedLog {
 public:
  CapturedLog() {
    logger_.SetLevel(structlog::Level::kTrace);
    logger_.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.push_back(nlohmann::json::parse(line));
      changed_.notify_all();
    });
  }

  structlog::Entry Entry() { return structlog::Entry(&logger_); }

  std::vector<nlohmann::json> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // The lines with that message and level.
  std::vector<nlohmann::json> Find(const std::string& message, const std::string& level) const {
    std::vector<nlohmann::json> found;
    for (const auto& line : Lines()) {
      if (line["message"] == message && line["level"] == level) found.push_back(line);
    }
    return found;
  }

  // Waits until `count` lines have a message that begins with `prefix` (at any level); false after
  // a generous limit.
  bool WaitFor(const std::string& prefix, size_t count = 1) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      size_t seen = 0;
      for (const auto& line : lines_) {
        seen += line["message"].get<std::string>().rfind(prefix, 0) == 0 ? 1 : 0;
      }
      return seen >= count;
    });
  }

 private:
  structlog::Logger logger_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> lines_;
};

}  // namespace chainmonitoring::testing
