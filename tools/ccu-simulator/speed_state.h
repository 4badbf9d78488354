// The train's speed as the KESTO TCMS's SNMP agent serves it: the state file of
// scripts/snmp-state-agent with the two vendor speed objects (validity 1, the speed as text).
#pragma once

#include <string>

#include "libs/core/error.h"

namespace nav::tools::ccu_simulator {

// The state file's text for `speed_kmh`: the speed with one decimal.
std::string SpeedStateText(double speed_kmh);

// Replaces `path` with that text; the agent reads it whole or not at all (written aside, then renamed).
core::Error WriteSpeedState(const std::string& path, double speed_kmh);

}  // namespace nav::tools::ccu_simulator
