// The NMEA output of one simulated receiver: RMC, GSA and GGA per fix as a u-blox style receiver
// sends them (talker GN, hundredths of seconds, so 10 Hz fits), and the fault variants.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/result.h"
#include "tools/ccu-simulator/geometry.h"

namespace nav::tools::ccu_simulator {

struct Fix {
  std::chrono::system_clock::time_point time;  // UTC; printed to the hundredth of a second
  LatLon position;
  double heading = 0;    // degrees, printed with two decimals
  double speed_kmh = 0;  // printed in knots with three decimals
};

// "$" body "*" checksum CR LF.
std::string Framed(std::string_view body);

// The heading as the RMC carries it (two decimals, 360.00 turned to 0), so that positions can be
// placed with the very value the receiving side reads.
double PrintedHeading(double heading);

// RMC, GSA and GGA of one fix, in that order.
std::vector<std::string> FixSentences(const Fix& fix);

// A sentence the client does not read: satellites in view of a combined receiver.
std::string UnsupportedSentence();

// What a multi-constellation receiver sends besides RMC, GSA and GGA: satellites in view of two
// systems and track made good, with the combined talker "GN".
std::vector<std::string> MultiConstellationSentences();

// `sentence` with a checksum that does not match.
std::string WithBadChecksum(const std::string& sentence);

// An NMEA log cut into fixes: each group runs up to and including a GGA sentence; sentences after
// the last GGA form a last group. Bytes before the first "$" are dropped.
core::Result<std::vector<std::vector<std::string>>> GroupFixes(std::string_view log);

}  // namespace nav::tools::ccu_simulator
