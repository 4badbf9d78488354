/*
 * Checks what each of the three mappings writes, what it leaves alone and which error it gives.
 * Sentences are composed by RMCText and GGAText, which vary only the fields under test, and each
 * test starts from a fresh measurement, so untouched members can be compared with their defaults.
 */
#include "internal/hal/ccu/nmea/measurement.h"

#include <gtest/gtest.h>

#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/sentence_testing.h"
#include "libs/core/clock.h"

namespace nav::hal::ccu::nmea {
namespace {

using namespace std::chrono_literals;
using model::gnss::Measurement;

// The century comes from the wall clock; these tests run before 2100.
core::TimePoint DayOfYY(unsigned yy, unsigned m, unsigned d) {
  return std::chrono::sys_days{std::chrono::year{2000 + static_cast<int>(yy)} / m / d};
}

// Position and course are fixed, so the heading is 84.4 in every test that reads it.
std::string RMCText(std::string_view time, std::string_view validity, std::string_view speed, std::string_view date) {
  return Framed(fmt::format("GNRMC,{},{},5205.442,N,00507.284,E,{},84.4,{},,", time, validity, speed, date));
}

std::string GGAText(std::string_view time) {
  return Framed(fmt::format("GNGGA,{},5205.442,N,00507.284,E,4,11,0.9,12.5,M,46.9,M,,", time));
}

TEST(ParseRMCTest, WritesHeadingSpeedAndTime) {
  Measurement m;
  // An error converts to true, so ASSERT_FALSE means that the call succeeded.
  ASSERT_FALSE(ParseRMC(RMCText("090503.07", "A", "10.0", "121124"), &m));
  EXPECT_EQ(m.HeadingSpeed.Heading, 84.4);
  EXPECT_EQ(m.HeadingSpeed.Speed, 18.52);
  EXPECT_EQ(m.TimeOfMeasurement, DayOfYY(24, 11, 12) + 9h + 5min + 3s + 70ms);
  EXPECT_EQ(m.Position, model::gnss::Position{});  // the position comes from the GGA
}

TEST(ParseRMCTest, SpeedInKilometresPerHourWithThreeDecimals) {
  // 22.4 knots is 41.4848 km/h and rounds up to 41.485; 0.00027 knots is about 0.00050004 and just
  // reaches 0.001. An empty speed counts as 0.
  struct Case {
    std::string knots;
    double kmh;
  } cases[] = {{"10.0", 18.52}, {"0.1", 0.185}, {"0", 0}, {"", 0}, {"22.4", 41.485}, {"0.00027", 0.001}};
  for (const auto& c : cases) {
    Measurement m;
    ASSERT_FALSE(ParseRMC(RMCText("090503", "A", c.knots, "121124"), &m)) << c.knots;
    EXPECT_EQ(m.HeadingSpeed.Speed, c.kmh) << c.knots;
  }
  Measurement m;
  // The number itself still fits a double, but 1e308 * 1.852 exceeds the largest one and becomes
  // infinite.
  core::Error err = ParseRMC(RMCText("090503", "A", "1e308", "121124"), &m);
  EXPECT_EQ(err.Text(), "nmea: GNRMC invalid speed: value out of range");
  // Heading and time were readable, yet nothing may be written once the speed is refused.
  EXPECT_EQ(m, Measurement{});
}

TEST(ParseRMCTest, RoundingToMillisecondsCarriesIntoTheDate) {
  // .9996 rounds up to the next second and .9994 down to 999 ms. The carry from 28 February stops
  // at the 29th because 2024 is a leap year, and the one from 12:59:59 only changes the hour.
  struct Case {
    std::string time, date;
    core::TimePoint want;
  } cases[] = {
      {"235959.9996", "311224", DayOfYY(25, 1, 1)},
      {"235959.9996", "280224", DayOfYY(24, 2, 29)},
      {"235959.9994", "311224", DayOfYY(24, 12, 31) + 23h + 59min + 59s + 999ms},
      {"125959.9996", "311224", DayOfYY(24, 12, 31) + 13h},
      {"120000.0004", "311224", DayOfYY(24, 12, 31) + 12h},
  };
  for (const auto& c : cases) {
    Measurement m;
    ASSERT_FALSE(ParseRMC(RMCText(c.time, "A", "0", c.date), &m)) << c.time;
    EXPECT_EQ(m.TimeOfMeasurement, c.want) << c.time << " " << c.date;
    // The GGA of the same instant still matches the time of measurement.
    EXPECT_FALSE(ParseGGA(GGAText(c.time), &m)) << c.time;
  }
}

TEST(ParseRMCTest, NotValidStillWritesItsFields) {
  Measurement m;
  // "V" is any validity other than "A"; the fields are written first and the error comes after
  // them.
  core::Error err = ParseRMC(RMCText("090503", "V", "10.0", "121124"), &m);
  EXPECT_TRUE(err.Is(ErrNoValidRMC));
  EXPECT_EQ(err.Text(), "no valid RMC record");
  EXPECT_EQ(m.HeadingSpeed.Heading, 84.4);
  EXPECT_EQ(m.HeadingSpeed.Speed, 18.52);
  EXPECT_EQ(m.TimeOfMeasurement, DayOfYY(24, 11, 12) + 9h + 5min + 3s);
}

TEST(ParseRMCTest, BadDateLeavesTheZeroTime) {
  Measurement m;
  // A time is set beforehand so that the test can tell a cleared time from one never written.
  m.TimeOfMeasurement = DayOfYY(24, 1, 1);
  core::Error err = ParseRMC(RMCText("090503", "A", "10.0", "321124"), &m);
  EXPECT_NE(err.Text().find("day out of range"), std::string::npos) << err.Text();
  EXPECT_EQ(m.TimeOfMeasurement, core::TimePoint{});
  // Speed and heading are stored before the date is looked at, so a bad date does not hold them
  // back.
  EXPECT_EQ(m.HeadingSpeed.Speed, 18.52);

  // The empty date fails as well, but the validity error is the one returned.
  err = ParseRMC(RMCText("", "V", "", ""), &m);  // no fix at all: not valid wins
  EXPECT_TRUE(err.Is(ErrNoValidRMC));
  EXPECT_EQ(m.TimeOfMeasurement, core::TimePoint{});
}

TEST(ParseGGATest, WritesPositionAndQuality) {
  Measurement m;
  // The GGA has no PDOP; this value must survive the call.
  m.Quality.PDOP = 2.5;
  ASSERT_FALSE(ParseGGA(GGAText("090503"), &m));
  // 5205.442 reads as 52 degrees and 5.442 minutes. The comparison allows for rounding in the last
  // digits.
  EXPECT_DOUBLE_EQ(m.Position.Latitude, 52 + 5.442 / 60);
  EXPECT_DOUBLE_EQ(m.Position.Longitude, 5 + 7.284 / 60);
  EXPECT_EQ(m.Position.Elevation, 12.5);
  EXPECT_EQ(m.Quality.NumSatellites, 11u);
  // The sentence carries the quality text "4".
  EXPECT_EQ(m.Quality.FixQuality, model::gnss::nmea::FixQualityRTK);
  EXPECT_EQ(m.Quality.HDOP, 0.9);
  EXPECT_EQ(m.Quality.PDOP, 2.5);
}

TEST(ParseGGATest, TimeMustBeWithinTwoSecondsOfTheMeasurement) {
  // A difference of exactly two seconds still passes, in either direction, while three fail. An
  // empty GGA time does not match even a measurement at midnight, so it is not taken for 00:00:00.
  struct Case {
    std::string gga_time;
    core::TimePoint measurement_time;
    bool ok;
  } cases[] = {
      {"120001", DayOfYY(24, 11, 12) + 12h + 3s, true},
      {"120001", DayOfYY(24, 11, 12) + 12h + 4s, false},
      {"120005", DayOfYY(24, 11, 12) + 12h + 3s, true},
      {"120059", DayOfYY(24, 11, 12) + 12h + 1min, true},  // a receiver that sends the GGA first
      {"130001", DayOfYY(24, 11, 12) + 12h + 1s, false},
      {"", DayOfYY(24, 11, 12), false},
      {"130001", core::TimePoint{}, true},  // no time yet: nothing to compare
  };
  for (const auto& c : cases) {
    // Created anew for each case, so that the satellite count shows whether this call wrote
    // anything.
    Measurement m;
    m.TimeOfMeasurement = c.measurement_time;
    core::Error err = ParseGGA(GGAText(c.gga_time), &m);
    if (c.ok) {
      EXPECT_FALSE(err) << c.gga_time << ": " << err.Text();
      EXPECT_EQ(m.Quality.NumSatellites, 11u);
    } else {
      EXPECT_TRUE(err.Is(ErrTimeMismatch)) << c.gga_time;
      EXPECT_EQ(m.Quality.NumSatellites, 0u) << "nothing is written on a mismatch";
    }
  }
}

TEST(ParseGSATest, WritesDilutionAndFixType) {
  Measurement m;
  // Stands for the HDOP of an earlier GGA, which the GSA replaces with 1.3.
  m.Quality.HDOP = 0.9;
  ASSERT_FALSE(ParseGSA(kGSA, &m));
  EXPECT_EQ(m.Quality.PDOP, 2.5);
  EXPECT_EQ(m.Quality.HDOP, 1.3);
  EXPECT_EQ(m.Quality.VDOP, 2.1);
  EXPECT_EQ(m.Quality.FixType, model::gnss::nmea::FixType3D);

  // Empty dilution fields leave the figures as they were.
  ASSERT_FALSE(ParseGSA(Framed("GPGSA,A,,,,,,,,,,,,,,,,"), &m));
  // Unlike the dilution figures, the fix type does not keep its old value when its field is empty.
  EXPECT_EQ(m.Quality.FixType, model::gnss::nmea::FixTypeNone);
  EXPECT_EQ(m.Quality.PDOP, 2.5);
  EXPECT_EQ(m.Quality.HDOP, 1.3);
  EXPECT_EQ(m.Quality.VDOP, 2.1);

  // Fix types run from "1" to "3", so the 4 is refused while the record is being read.
  core::Error err = ParseGSA(Framed("GPGSA,A,4,,,,,,,,,,,,,2.5,1.3,2.1"), &m);
  EXPECT_EQ(err.Text(), "nmea: GPGSA invalid fix type: 4");
}

TEST(ParseMeasurementTest, RejectsNoMeasurementAndOtherKinds) {
  EXPECT_EQ(ParseRMC(RMCText("090503", "A", "1", "121124"), nullptr), ErrNilMeasurement);
  EXPECT_EQ(ParseGGA(GGAText("090503"), nullptr), ErrNilMeasurement);
  EXPECT_EQ(ParseGSA(kGSA, nullptr), ErrNilMeasurement);

  Measurement m;
  // Kept in a variable because the messages quote the whole sentence.
  const std::string gga = GGAText("090503");
  EXPECT_EQ(ParseRMC(gga, &m).Text(), "ParseRMC expected type RMC, not [GGA] for sentence [" + gga + "]");
  EXPECT_EQ(ParseGGA(kGSA, &m).Text(),
            "ParseGGA expected type GGA, not [GSA] for sentence [" + std::string(kGSA) + "]");
  EXPECT_EQ(ParseGSA(gga, &m).Text(), "ParseGSA expected type GSA, not [GGA] for sentence [" + gga + "]");
  // Errors from parsing pass through with their kind intact: first a checksum that does not match,
  // then a well-framed sentence whose prefix is not read.
  EXPECT_TRUE(ParseGGA("$GPGGA,1*00", &m).Is(ErrChecksumMismatch));
  EXPECT_TRUE(ParseGSA("!AIVDM,1*4A", &m).Is(ErrNotSupported));
  // One measurement serves all the failing calls above, so this shows that none of them wrote to
  // it.
  EXPECT_EQ(m, Measurement{});
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
