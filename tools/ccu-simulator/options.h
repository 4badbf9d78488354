// The command line of ccu-simulator.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/core/result.h"
#include "tools/ccu-simulator/geometry.h"
#include "tools/ccu-simulator/motion.h"
#include "tools/ccu-simulator/server.h"

namespace nav::tools::ccu_simulator {

extern const char kUsage[];

struct Options {
  std::string listen = "127.0.0.1";
  int port1 = 8006;
  int port2 = 8007;
  bool gnss1 = true;
  bool gnss2 = true;
  double rate_hz = 1;
  std::optional<long long> count;  // fixes to send; none: until interrupted
  std::string replay;              // NMEA log to replay instead of synthesising
  Track track{{52.0894, 5.1100}, 90, 80, 0};
  Stops stops;
  std::string train_events;  // where the door and near-stop changes go; empty: nowhere
  Offset offset1{12000, 600};
  Offset offset2{-12000, -600};
  std::optional<std::chrono::system_clock::time_point> start;
  std::string truth = "-";
  std::string masterdata;  // directory to write the rolling-stock-items file into
  std::string rsu = "1234";
  std::string speed_state;  // the TCMS agent's state file to keep the speed in; empty: none
  Faults faults;
  bool help = false;
};

// The options of `args` (without the program name), or what is wrong with them.
core::Result<Options> ParseOptions(const std::vector<std::string>& args);

}  // namespace nav::tools::ccu_simulator
