// The logging block of the configuration.
#pragma once

#include <string>

#include "libs/log/level.h"

namespace nav::logging {

struct Config {
  std::string service;
  std::string team;
  std::string environment;
  std::string version;
  structlog::Level level = structlog::Level::kInfo;
  bool json = false;
};

}  // namespace nav::logging
