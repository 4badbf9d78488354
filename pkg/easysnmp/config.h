// The SNMP client block of the configuration: the connection and where the MIB modules are.
#pragma once

#include <string>

#include "pkg/configutil/configs/configs.h"

namespace nav::easysnmp {

struct Config : configutil::configs::ConnectionConfig {
  std::string MIBDirectory;

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace nav::easysnmp
