// Test helper: a logger at trace level whose lines are kept (raw and parsed) and can be awaited.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "libs/core/context.h"
#include "libs/log/log.h"
#include "pkg/logging/logging.h"

namespace qvamqp::testing {

class CapturedLog {
 public:
  CapturedLog() {
    logger_.SetLevel(structlog::Level::kTrace);
    logger_.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      raw_.emplace_back(line);
      lines_.push_back(nlohmann::json::parse(line));
      changed_.notify_all();
    });
  }

  // A context whose logger writes here.
  core::Context Context(const core::Context& parent = core::Context::Background()) {
    return nav::logging::ContextWithLogger(parent, structlog::Entry(&logger_));
  }

  std::vector<std::string> Raw() const {
    std::lock_guard lock(mu_);
    return raw_;
  }

  // The lines whose message is `message`.
  std::vector<nlohmann::json> Find(const std::string& message) const {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> found;
    for (const auto& line : lines_) {
      if (line["message"] == message) found.push_back(line);
    }
    return found;
  }

  // Waits until `count` lines carry `message`; false after a generous limit.
  bool WaitFor(const std::string& message, size_t count = 1) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      size_t seen = 0;
      for (const auto& line : lines_) seen += line["message"] == message ? 1 : 0;
      return seen >= count;
    });
  }

 private:
  structlog::Logger logger_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> raw_;
  std::vector<nlohmann::json> lines_;
};

}  // namespace qvamqp::testing
