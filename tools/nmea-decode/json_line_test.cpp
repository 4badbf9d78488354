/*
 * Checks the hand-composed JSON line against one literal text and then against nlohmann's own dump
 * of the same measurement. Line wraps the function under test, and Typical supplies the ordinary
 * measurement from which nearly all cases are derived by changing a few fields. The cases aim at
 * places where two formatters could part: exponents, non-finite values, integer limits and dates
 * at the edges.
 */
#include "tools/nmea-decode/json_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace nav::tools::nmea_decode {
namespace {

using model::gnss::Measurement;
namespace gnss_nmea = model::gnss::nmea;

std::string Line(const Measurement& m) {
  std::string out;
  AppendMeasurementJSON(out, m);
  return out;
}

Measurement Typical() {
  Measurement m;
  // 5070 ms past 09:00 is 09:00:05.070, so both the seconds and the milliseconds need a leading
  // zero.
  m.TimeOfMeasurement = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + std::chrono::hours{9} +
                        std::chrono::milliseconds{5070};
  m.Antenna = model::gnss::AntennaGNSS1;
  // The longitude has 17 significant digits, so any rounding in the output would show.
  m.Position = {52.0907, 5.1213999999999995, 12.5};
  m.HeadingSpeed = {84.4, 18.52};
  m.Quality = {2.5, 1.3, 2.1, 9, gnss_nmea::FixType3D, gnss_nmea::FixQualityRTK};
  return m;
}

// The literal pins the format itself; the comparison with dump alone would still pass if both
// sides changed together.
TEST(MeasurementJSONTest, SameTextAsTheDocumentDump) {
  EXPECT_EQ(Line(Typical()),
            R"({"Antenna":"GNSS1","HeadingSpeed":{"Heading":84.4,"Speed":18.52},"Position":{"Elevation":12.5,)"
            R"("Latitude":52.0907,"Longitude":5.1213999999999995},"Quality":{"FixQuality":4,"FixType":3,"HDOP":1.3,)"
            R"("NumSatellites":9,"PDOP":2.5,"VDOP":2.1},"TimeOfMeasurement":"2024-11-12T09:00:05.070Z"})");

  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<Measurement> cases = {Measurement{}, Typical()};
  // Each change is applied to a fresh copy of Typical, so cases do not affect one another.
  auto add = [&](auto change) {
    Measurement m = Typical();
    change(m);
    cases.push_back(m);
  };
  add([](Measurement& m) { m.Antenna = model::gnss::AntennaGNSS2; });
  add([](Measurement& m) { m.Antenna = model::gnss::AntennaUnknown; });
  add([](Measurement& m) { m.Position = {-90, -180.0, -0.0}; });  // integral values print with ".0"
  // Values that need an exponent, down to the smallest subnormal double, 5e-324.
  add([](Measurement& m) { m.Position = {1e-7, 1e21, 5e-324}; });
  // All three have to come out as null.
  add([](Measurement& m) { m.Position = {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf}; });
  add([](Measurement& m) { m.HeadingSpeed = {359.99999999999994, 1e300}; });
  // 4294967295 is the largest 32-bit unsigned value; a conversion to a signed int on the way would
  // print -1.
  add([](Measurement& m) { m.Quality = {0, 0, 0, 4294967295u, gnss_nmea::FixTypeUnknown, gnss_nmea::FixQualityEST}; });
  // One millisecond before the epoch, the last millisecond of a leap day (86'399'999 is 24 hours
  // less 1 ms), a year well before 1970, and the clock's limits, whose years depend on its tick.
  for (auto t : {std::chrono::system_clock::time_point{} - std::chrono::milliseconds{1},
                 std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2024} / 2 / 29}} +
                     std::chrono::milliseconds{86'399'999},
                 std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{1900} / 1 / 1}},
                 std::chrono::system_clock::time_point::max(), std::chrono::system_clock::time_point::min()}) {
    add([&](Measurement& m) { m.TimeOfMeasurement = t; });
  }
  // The fixed seed gives the same cases on every run, so a failure can be repeated.
  std::mt19937_64 rng(20241112);
  for (int i = 0; i < 500; ++i) {
    add([&](Measurement& m) {
      // Random bits reach every class of double, NaN and subnormals included, while the longitude
      // stays in its ordinary range.
      m.Position.Latitude = std::bit_cast<double>(rng());
      m.Position.Longitude = std::uniform_real_distribution<double>(-180, 180)(rng);
    });
  }
  for (const Measurement& m : cases) EXPECT_EQ(Line(m), nlohmann::json(m).dump());
}

}  // namespace
}  // namespace nav::tools::nmea_decode
