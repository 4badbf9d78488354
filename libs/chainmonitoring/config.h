// The chain-monitoring block of the service configuration: where and how often the spooler writes
// the spool files. Zero and empty values stand for the spooler's defaults.
#pragma once

#include <string>

#include "libs/core/duration.h"

namespace chainmonitoring {

struct Config {
  std::string Service;
  std::string SpoolDirectory;
  std::string SpoolFileName;
  core::Duration FlushInterval{};
  core::Duration AggregationInterval{};
  bool IsDisabled = false;
};

}  // namespace chainmonitoring
