/*
 * Builds the NMEA text that the servers send, and cuts a log into the same shape: a list of
 * sentences per fix, closed by the GGA. FixSentences formats the fields with the help of
 * Coordinate and PrintedHeading, and Framed adds the start, checksum and line end. Apart from one
 * constant list, nothing is kept from one call to the next.
 */
#include "tools/ccu-simulator/sentences.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace nav::tools::ccu_simulator {
namespace {

uint8_t Checksum(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  return sum;
}

// Degrees as NMEA (d)ddmm.mmmmmm with its hemisphere letter.
std::string Coordinate(double degrees, int degree_digits, char positive, char negative) {
  // Rounding to millionths of a minute before splitting lets a carry reach the degrees, so
  // 60.000000 minutes is never printed. 52.0894 gives 3,125,364,000, thus 52 degrees and 5.364
  // minutes: 5205.364000,N.
  const long long micro_minutes = std::llround(std::fabs(degrees) * 60 * 1e6);
  const long long whole = micro_minutes / 60'000'000;
  const long long minutes = micro_minutes % 60'000'000;
  return fmt::format("{:0{}}{:02}.{:06},{}", whole, degree_digits, minutes / 1'000'000, minutes % 1'000'000,
                     degrees < 0 ? negative : positive);
}

}  // namespace

std::string Framed(std::string_view body) { return fmt::format("${}*{:02X}\r\n", body, Checksum(body)); }

double PrintedHeading(double heading) {
  double rounded = std::round(heading * 100) / 100;
  // Needed after rounding: 359.996 becomes 360.00, which has to be sent as 0.00.
  if (rounded >= 360) rounded -= 360;
  return std::strtod(fmt::format("{:.2f}", rounded).c_str(), nullptr);
}

std::vector<std::string> FixSentences(const Fix& fix) {
  using namespace std::chrono;
  // Cut, not rounded, to hundredths: 09:05:02.347 prints as 090502.34. The date comes from the
  // same cut value, so time and date stay in step at midnight.
  const auto tenms = floor<milliseconds>(fix.time).time_since_epoch().count() / 10;
  const auto day = floor<days>(sys_time<milliseconds>(milliseconds(tenms * 10)));
  const year_month_day date{day};
  const hh_mm_ss clock{milliseconds(tenms * 10) - day.time_since_epoch()};
  const std::string time = fmt::format("{:02}{:02}{:02}.{:02}", clock.hours().count(), clock.minutes().count(),
                                       clock.seconds().count(), clock.subseconds().count() / 10);
  const std::string ddmmyy = fmt::format("{:02}{:02}{:02}", static_cast<unsigned>(date.day()),
                                         static_cast<unsigned>(date.month()), static_cast<int>(date.year()) % 100);
  const std::string lat = Coordinate(fix.position.lat, 2, 'N', 'S');
  const std::string lon = Coordinate(fix.position.lon, 3, 'E', 'W');
  return {
      Framed(fmt::format("GNRMC,{},A,{},{},{:.3f},{:.2f},{},,,A", time, lat, lon, fix.speed_kmh / 1.852,
                         PrintedHeading(fix.heading), ddmmyy)),
      Framed("GNGSA,A,3,02,05,07,09,13,15,18,20,26,29,,,1.40,0.80,1.15"),
      Framed(fmt::format("GNGGA,{},{},{},1,10,0.80,5.0,M,46.9,M,,", time, lat, lon)),
  };
}

std::string UnsupportedSentence() { return Framed("GNGSV,3,1,11,02,42,118,44,05,23,296,38,07,11,045,31,09,67,202,47"); }

std::vector<std::string> MultiConstellationSentences() {
  static const std::vector<std::string> kSentences = {
      Framed("GNGSV,2,1,08,02,42,118,44,05,23,296,38,07,11,045,31,09,67,202,47"),
      Framed("GNGSV,2,2,08,13,52,086,45,20,15,312,33,65,31,241,40,72,44,058,42"),
      Framed("GNVTG,84.4,T,,M,43.2,N,80.0,K,A"),
  };
  return kSentences;
}

// XOR with a non-zero constant always changes the byte: 4F becomes 15. Text after the two digits,
// such as CR LF, is kept; a sentence without a star and two characters behind it comes back
// unchanged.
std::string WithBadChecksum(const std::string& sentence) {
  const size_t star = sentence.rfind('*');
  if (star == std::string::npos || star + 3 > sentence.size()) return sentence;
  const auto good = static_cast<uint8_t>(std::strtoul(sentence.substr(star + 1, 2).c_str(), nullptr, 16));
  return fmt::format("{}*{:02X}{}", sentence.substr(0, star), static_cast<uint8_t>(good ^ 0x5A),
                     sentence.substr(star + 3));
}

core::Result<std::vector<std::vector<std::string>>> GroupFixes(std::string_view log) {
  std::vector<std::vector<std::string>> groups(1);
  size_t start = log.find('$');
  while (start != std::string_view::npos) {
    const size_t next = log.find('$', start + 1);
    // A sentence runs to the next $, so line ends and whatever else stands between stay attached.
    const std::string_view sentence = log.substr(start, next == std::string_view::npos ? next : next - start);
    groups.back().emplace_back(sentence);
    // Looks past the $ and a two-letter talker, so a GGA counts from any such talker. The group
    // opened here stays empty if the log ends, and is then removed below.
    if (sentence.size() >= 6 && sentence.substr(3, 3) == "GGA") groups.emplace_back();
    start = next;
  }
  if (groups.back().empty()) groups.pop_back();
  if (groups.empty()) return core::New("no NMEA sentence (starting with $) in the log");
  return groups;
}

}  // namespace nav::tools::ccu_simulator
