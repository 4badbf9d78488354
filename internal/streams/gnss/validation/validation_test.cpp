#include "internal/streams/gnss/validation/validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace nav::streams::gnss::validation {
namespace {

using namespace std::chrono_literals;
using model::gnss::Measurement;
using Codes = std::vector<std::string>;
using TimePoint = std::chrono::system_clock::time_point;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const TimePoint kNow{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};

// A measurement that passes every test: 3D fix, 8 satellites, HDOP 1, 1 s old, moving at 50 km/h.
Measurement Good() {
  Measurement m;
  m.TimeOfMeasurement = kNow - 1s;
  m.Antenna = model::gnss::AntennaGNSS1;
  m.Position = {52, 5, 10};
  m.HeadingSpeed = {90, 50};
  m.Quality = {1.5, 1, 1.2, 8, model::gnss::nmea::FixType3D, model::gnss::nmea::FixQualityGPS};
  return m;
}

TEST(ValidatePositionTest, CodesInOrder) {
  core::FakeClock clock(kNow);
  const Validator validator(true, clock);
  struct Case {
    const char* name;
    void (*change)(Measurement&);
    Codes codes;
  } cases[] = {
      {"good", [](Measurement&) {}, {}},
      {"everything wrong",
       [](Measurement& m) {
         m.Quality = {0, 5, 0, 2, model::gnss::nmea::FixTypeNone, model::gnss::nmea::FixQualityInvalid};
         m.Position = {0, 0, 0};
         m.TimeOfMeasurement = kNow - 40s;
       },
       {"NoFix", "LOSAT", "NOFIXQUALITY", "HIHDOP", "NOPOS", "TOOOLD"}},
      {"fix type unknown", [](Measurement& m) { m.Quality.FixType = model::gnss::nmea::FixTypeUnknown; }, {"NoFix"}},
      {"fix type 2D", [](Measurement& m) { m.Quality.FixType = model::gnss::nmea::FixType2D; }, {}},
      {"3 satellites", [](Measurement& m) { m.Quality.NumSatellites = 3; }, {}},
      {"2 satellites", [](Measurement& m) { m.Quality.NumSatellites = 2; }, {"LOSAT"}},
      {"HDOP 2.999", [](Measurement& m) { m.Quality.HDOP = 2.999; }, {}},
      {"HDOP 3.0", [](Measurement& m) { m.Quality.HDOP = 3.0; }, {"HIHDOP"}},
      {"HDOP not a number", [](Measurement& m) { m.Quality.HDOP = kNaN; }, {"HIHDOP"}},
      {"both coordinates near 0",
       [](Measurement& m) {
         m.Position = {0.0000009, -0.0000009, 0};
       },
       {"NOPOS"}},
      {"latitude at the tolerance",
       [](Measurement& m) {
         m.Position = {0.000001, 0, 0};
       },
       {}},
      {"only latitude 0", [](Measurement& m) { m.Position.Latitude = 0; }, {}},
      {"latitude 90 and longitude -180",
       [](Measurement& m) {
         m.Position = {90, -180, 0};
       },
       {}},
      {"latitude above 90", [](Measurement& m) { m.Position.Latitude = 90.0001; }, {"LATOUTOFRANGE"}},
      {"latitude below -90", [](Measurement& m) { m.Position.Latitude = -90.5; }, {"LATOUTOFRANGE"}},
      {"latitude not a number", [](Measurement& m) { m.Position.Latitude = kNaN; }, {"LATOUTOFRANGE"}},
      {"longitude above 180", [](Measurement& m) { m.Position.Longitude = 180.1; }, {"LNGOUTOFRANGE"}},
      {"longitude not a number", [](Measurement& m) { m.Position.Longitude = kNaN; }, {"LNGOUTOFRANGE"}},
      {"both out of range",
       [](Measurement& m) {
         m.Position = {-100, 200, 0};
       },
       {"LATOUTOFRANGE", "LNGOUTOFRANGE"}},
      {"exactly 30 s old", [](Measurement& m) { m.TimeOfMeasurement = kNow - 30s; }, {"TOOOLD"}},
      {"29.9 s old", [](Measurement& m) { m.TimeOfMeasurement = kNow - 29900ms; }, {}},
      {"zero time", [](Measurement& m) { m.TimeOfMeasurement = TimePoint{}; }, {"TOOOLD"}},
      {"earliest time", [](Measurement& m) { m.TimeOfMeasurement = TimePoint::min(); }, {"TOOOLD"}},
      {"in the future", [](Measurement& m) { m.TimeOfMeasurement = kNow + 1h; }, {}},
      {"latest time", [](Measurement& m) { m.TimeOfMeasurement = TimePoint::max(); }, {}},
  };
  for (const auto& c : cases) {
    Measurement m = Good();
    c.change(m);
    const ValidationResult result = validator.ValidatePosition(m);
    EXPECT_EQ(result.Errors, c.codes) << c.name;
    EXPECT_EQ(result.IsValid(), c.codes.empty()) << c.name;
  }
}

TEST(ValidatePositionTest, TheAgeFollowsTheClock) {
  core::FakeClock clock(kNow);
  const Validator validator(true, clock);
  const Measurement m = Good();
  EXPECT_TRUE(validator.ValidatePosition(m).IsValid());
  clock.Advance(29s);
  EXPECT_EQ(validator.ValidatePosition(m).Errors, Codes{"TOOOLD"});
}

TEST(ValidationResultTest, ErrorTextIsTheCodesOnePerLine) {
  EXPECT_FALSE(ValidationResult{}.Error());
  ValidationResult result;
  result.AddError("LOSAT");
  EXPECT_EQ(result.Error().Text(), "LOSAT");
  result.AddError("HIHDOP");
  EXPECT_EQ(result.Error().Text(), "LOSAT\nHIHDOP");
  EXPECT_EQ(nlohmann::json(result).dump(), R"({"Errors":["LOSAT","HIHDOP"]})");
  EXPECT_EQ(nlohmann::json(ValidationResult{}).dump(), R"({"Errors":[]})");
  EXPECT_EQ(kCodeNoFix, model::gnss::nmea::String(model::gnss::nmea::FixTypeNone));
}

model::nearstop::Measurement NearStop(bool has_value, bool stopped, bool validity) {
  return {kNow, {has_value, stopped}, validity, "DIO2"};
}

TEST(ValidateHeadingTest, FirstMatchingCode) {
  core::FakeClock clock(kNow);
  const Validator validator(true, clock);
  const auto stopped = NearStop(true, true, true);
  const auto rolling = NearStop(true, false, true);
  const auto stopped_but_invalid = NearStop(true, true, false);
  const auto stopped_without_value = NearStop(false, true, true);
  struct Case {
    const char* name;
    double speed;
    double previous_heading;
    double heading;
    std::chrono::milliseconds dt;  // current time minus previous time
    const model::nearstop::Measurement* nearstop;
    Codes codes;
  } cases[] = {
      {"5.0 km/h without near-stop information", 5.0, 90, 90, 1s, nullptr, {"stopped (gnss speed)"}},
      {"5.001 km/h without near-stop information", 5.001, 90, 90, 1s, nullptr, {}},
      {"speed not a number", kNaN, 90, 90, 1s, nullptr, {"stopped (gnss speed)"}},
      {"slow with a near-stop reading marked invalid", 0, 90, 90, 1s, &stopped_but_invalid, {"stopped (gnss speed)"}},
      {"slow with a near-stop reading without value", 0, 90, 90, 1s, &stopped_without_value, {"stopped (gnss speed)"}},
      {"near stop says stopped", 50, 90, 90, 1s, &stopped, {"stopped (nearstop)"}},
      {"near stop says rolling, speed 0", 0, 90, 90, 1s, &rolling, {}},
      {"near stop says rolling, fast turn", 0, 10, 210, 1s, &rolling, {"angular acceleration exceeded"}},
      {"across north", 50, 359, 1, 1s, nullptr, {}},
      {"difference 200 is not reduced", 50, 10, 210, 1s, nullptr, {"angular acceleration exceeded"}},
      {"exactly 3 degrees per second", 50, 0, 3, 1s, nullptr, {"angular acceleration exceeded"}},
      {"2.9 degrees per second", 50, 0, 2.9, 1s, nullptr, {}},
      {"older than the previous one", 50, 0, 90, -1s, nullptr, {}},
      {"same time", 50, 0, 90, 0s, nullptr, {}},
      {"heading not a number", 50, 0, kNaN, 1s, nullptr, {"angular acceleration exceeded"}},
  };
  for (const auto& c : cases) {
    Measurement previous = Good();
    previous.HeadingSpeed.Heading = c.previous_heading;
    Measurement current = Good();
    current.TimeOfMeasurement = previous.TimeOfMeasurement + c.dt;
    current.HeadingSpeed = {c.heading, c.speed};
    EXPECT_EQ(validator.ValidateHeading(current, previous, c.nearstop).Errors, c.codes) << c.name;
  }
}

TEST(ValidateHeadingTest, FirstMeasurementAfterAnAllZeroPrevious) {
  core::FakeClock clock(kNow);
  const Validator validator(true, clock);
  Measurement current = Good();
  current.HeadingSpeed.Heading = 180;
  EXPECT_TRUE(validator.ValidateHeading(current, Measurement{}, nullptr).IsValid());
}

TEST(CalculateAngularAccelerationTest, Rates) {
  struct Case {
    const char* name;
    TimePoint previous_time;
    TimePoint current_time;
    double previous_heading;
    double heading;
    double rate;
  } cases[] = {
      {"across north", kNow, kNow + 1s, 359, 1, 2},
      {"270 apart goes the other way", kNow, kNow + 1s, 0, 270, 90},
      {"200 apart stays", kNow, kNow + 1s, 10, 210, 200},
      {"half a second", kNow, kNow + 500ms, 0, 1, 2},
      {"fraction of a second", kNow, kNow + 2500ms, 0, 10, 10 / (2.0 + 0.5)},
      {"no time passed", kNow, kNow, 0, 90, 0},
      {"backwards in time", kNow, kNow - 1s, 0, 90, -90},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalculateAngularAcceleration(c.previous_time, c.current_time, c.previous_heading, c.heading), c.rate)
        << c.name;
  }
  // Times as far apart as they can be give a tiny rate, not an overflow.
  const double extreme = CalculateAngularAcceleration(TimePoint::min(), TimePoint::max(), 0, 90);
  EXPECT_GE(extreme, 0);
  EXPECT_LT(extreme, 1e-6);
}

TEST(ValidatorTest, DisabledValidationTrustsEverything) {
  core::FakeClock clock(kNow);
  Validator validator(false, clock);
  Measurement m;  // no fix, no position, zero time, standing still
  EXPECT_TRUE(validator.ValidatePosition(m).IsValid());
  EXPECT_TRUE(validator.ValidateHeading(m, m, nullptr).IsValid());
  validator.SetEnabled(true);
  EXPECT_FALSE(validator.ValidatePosition(m).IsValid());
  EXPECT_FALSE(validator.ValidateHeading(m, m, nullptr).IsValid());
}

TEST(ValidatorTest, InitSwitchesTheDefaultValidator) {
  const Measurement m;
  EXPECT_TRUE(ValidatePosition(m).IsValid()) << "off until Init";
  config::ValidatingStreamConfig config;
  config.ValidationEnabled = true;
  Init(config);
  EXPECT_EQ(ValidatePosition(m).Errors, (Codes{"NoFix", "LOSAT", "NOFIXQUALITY", "NOPOS", "TOOOLD"}));
  EXPECT_EQ(ValidateHeading(m, m, nullptr).Errors, Codes{"stopped (gnss speed)"});
  config.ValidationEnabled = false;
  Init(config);
  EXPECT_TRUE(ValidatePosition(m).IsValid());
  EXPECT_TRUE(ValidateHeading(m, m, nullptr).IsValid());
}

}  // namespace
}  // namespace nav::streams::gnss::validation
