// The logging block of the configuration.
#pragma once

#include <string>

#include "libs/log/level.h"

namespace nav::logging {

struct Config {
  std::string Service;
  std::string Team;
  std::string Environment;
  std::string Version;
  structlog::Level Level = structlog::Level::kInfo;
  bool JSON = false;
};

}  // namespace nav::logging
