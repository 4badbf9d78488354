// For tests: sets or unsets process environment variables for one scope, keeping the cache of
// LookupEnv in step, and restores the previous state when the scope ends.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "pkg/env/env.h"

namespace nav::env {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, previous] : saved_) Apply(name, previous);
  }

  // Sets `name` to `value`, or unsets it when `value` holds nothing.
  ScopedEnv& Set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* previous = std::getenv(name.c_str());
      saved_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
    }
    Apply(name, value);
    return *this;
  }
  ScopedEnv& Unset(const std::string& name) { return Set(name, std::nullopt); }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
    Unsetenv(name);
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace nav::env
