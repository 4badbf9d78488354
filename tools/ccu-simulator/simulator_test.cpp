#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/measurement.h"
#include "tools/ccu-simulator/geometry.h"
#include "tools/ccu-simulator/motion.h"
#include "tools/ccu-simulator/options.h"
#include "tools/ccu-simulator/sentences.h"

namespace nav::tools::ccu_simulator {
namespace {

using namespace std::chrono_literals;

TEST(GeometryTest, CentreFromAntennaMatchesTheKnownCases) {
  struct Case {
    Offset offset;
    double heading;
    double lat, lon;  // the centre, rounded to eight decimals
  } cases[] = {
      {{10000, 0}, 0, 51.99991007, 5},   // 10 m south of an antenna ahead, heading north
      {{0, 10000}, 0, 52, 4.99985393},   // 10 m west of an antenna on the right
      {{10000, 0}, 90, 52, 4.99985393},  // heading east: ahead is east
  };
  for (const auto& c : cases) {
    const LatLon centre = CentreFromAntenna(c.offset, {52, 5}, c.heading);
    EXPECT_EQ(std::round(centre.lat * 1e8) / 1e8, c.lat);
    EXPECT_EQ(std::round(centre.lon * 1e8) / 1e8, c.lon);
  }
}

TEST(GeometryTest, AntennaFromCentreGivesTheCentreBack) {
  for (Offset offset : {Offset{12000, 0}, Offset{-12000, 0}, Offset{11500, -800}, Offset{0, 0}}) {
    for (double heading : {0.0, 45.5, 90.0, 180.0, 269.99, 270.0, 270.01, 359.99}) {
      for (LatLon centre : {LatLon{52.0894, 5.11}, LatLon{-33.9, -70.6}, LatLon{69.6, 18.9}}) {
        const LatLon antenna = AntennaFromCentre(offset, centre, heading);
        const LatLon back = CentreFromAntenna(offset, antenna, heading);
        EXPECT_NEAR(back.lat, centre.lat, 1e-12);
        EXPECT_NEAR(back.lon, centre.lon, 1e-12);
      }
    }
  }
}

TEST(GeometryTest, Track) {
  constexpr double kMetre = 1 / 6'371'009.0 * 180 / std::numbers::pi;  // degrees of latitude
  struct Case {
    std::string name;
    Track track;
    double seconds;
    double north_m, east_m, heading;
  } cases[] = {
      {"straight north", {{52, 5}, 0, 36, 0}, 10, 100, 0, 0},
      {"straight west", {{52, 5}, 270, 36, 0}, 10, 0, -100, 270},
      {"quarter circle to the right", {{52, 5}, 0, 36, 1000}, 1000 * std::numbers::pi / 2 / 10, 1000, 1000, 90},
      {"quarter circle to the left", {{52, 5}, 0, 36, -1000}, 1000 * std::numbers::pi / 2 / 10, 1000, -1000, 270},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Track::Pose pose = c.track.At(c.seconds);
    EXPECT_NEAR((pose.centre.lat - 52) / kMetre, c.north_m, 1e-6);
    EXPECT_NEAR((pose.centre.lon - 5) / kMetre * std::cos(52 * std::numbers::pi / 180), c.east_m, 1e-6);
    EXPECT_NEAR(pose.heading, c.heading, 1e-9);
  }
}

TEST(SentencesTest, TheServiceReadsWhatIsSent) {
  using std::chrono::sys_days;
  const auto day = sys_days{std::chrono::year{2024} / 11 / 12};
  struct Case {
    Fix fix;
    double heading;  // as read back
  } cases[] = {
      {{day + 9h + 5min + 2s + 100ms, {52.0894123456, 5.1100987654}, 84.4, 80}, 84.4},
      {{day + 23h + 59min + 59s + 900ms, {-33.9, -70.6}, 359.996, 12.5}, 0},
      {{day + 10ms, {0.5, 179.9999999}, 180.004, 5}, 180},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> sentences = FixSentences(c.fix);
    ASSERT_EQ(sentences.size(), 3u);
    model::gnss::Measurement m;
    ASSERT_FALSE(hal::ccu::nmea::ParseRMC(sentences[0], &m)) << sentences[0];
    ASSERT_FALSE(hal::ccu::nmea::ParseGGA(sentences[2], &m)) << sentences[2];
    ASSERT_FALSE(hal::ccu::nmea::ParseGSA(sentences[1], &m)) << sentences[1];
    EXPECT_EQ(m.TimeOfMeasurement, c.fix.time);
    EXPECT_NEAR(m.Position.Latitude, c.fix.position.lat, 1e-8);
    EXPECT_NEAR(m.Position.Longitude, c.fix.position.lon, 1e-8);
    EXPECT_EQ(m.HeadingSpeed.Heading, c.heading);
    EXPECT_EQ(m.HeadingSpeed.Heading, PrintedHeading(c.fix.heading));
    EXPECT_NEAR(m.HeadingSpeed.Speed, c.fix.speed_kmh, 0.002);  // knots with three decimals
    EXPECT_EQ(m.Quality.NumSatellites, 10u);
    EXPECT_EQ(m.Quality.FixType, model::gnss::nmea::FixType3D);
    EXPECT_EQ(m.Quality.FixQuality, model::gnss::nmea::FixQualityGPS);
  }
}

TEST(SentencesTest, Faults) {
  model::gnss::Measurement m;
  const Fix fix{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}, {52, 5}, 90, 80};
  const core::Error err = hal::ccu::nmea::ParseRMC(WithBadChecksum(FixSentences(fix)[0]), &m);
  EXPECT_TRUE(err.Is(hal::ccu::nmea::ErrChecksumMismatch)) << err.Text();
  const core::Error unsupported = hal::ccu::nmea::ParseGGA(UnsupportedSentence(), &m);
  EXPECT_TRUE(unsupported.Is(hal::ccu::nmea::ErrNotSupported)) << unsupported.Text();
}

TEST(SentencesTest, GroupFixes) {
  struct Case {
    std::string log;
    std::vector<std::vector<std::string>> want;
    std::string error;
  } cases[] = {
      {"$GPRMC,1*00\r\n$GPGSA,2*00\r\n$GPGGA,3*00\r\n$GPGSV,4*00\r\n",
       {{"$GPRMC,1*00\r\n", "$GPGSA,2*00\r\n", "$GPGGA,3*00\r\n"}, {"$GPGSV,4*00\r\n"}},
       ""},
      {"tail of a line\n$GNGGA,1*00\n$GNGGA,2*00\n", {{"$GNGGA,1*00\n"}, {"$GNGGA,2*00\n"}}, ""},
      {"no sentence at all\n", {}, "no NMEA sentence (starting with $) in the log"},
  };
  for (const auto& c : cases) {
    auto groups = GroupFixes(c.log);
    if (!c.error.empty()) {
      ASSERT_FALSE(groups.ok());
      EXPECT_EQ(groups.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(groups.ok()) << groups.error().Text();
    EXPECT_EQ(*groups, c.want);
  }
}

TEST(OptionsTest, Parse) {
  auto ok = ParseOptions({"--port1",
                          "0",
                          "--port2=9007",
                          "--rate",
                          "10",
                          "--count",
                          "30",
                          "--radius",
                          "-800",
                          "--gnss1-offset",
                          "11500,-250",
                          "--start",
                          "2024-11-12T09:05:02Z",
                          "--mid-sentence",
                          "--silence-for",
                          "1500ms",
                          "--antennas",
                          "GNSS2",
                          "--rsu",
                          "4321"});
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok->port1, 0);
  EXPECT_EQ(ok->port2, 9007);
  EXPECT_EQ(ok->rate_hz, 10);
  EXPECT_EQ(ok->count, 30);
  EXPECT_EQ(ok->track.radius_m, -800);
  EXPECT_EQ(ok->offset1.x, 11500);
  EXPECT_EQ(ok->offset1.y, -250);
  EXPECT_EQ(ok->start, std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h + 5min + 2s);
  EXPECT_TRUE(ok->faults.mid_sentence);
  EXPECT_EQ(ok->faults.silence_for, 1500ms);
  EXPECT_FALSE(ok->gnss1);
  EXPECT_TRUE(ok->gnss2);
  EXPECT_EQ(ok->rsu, "4321");

  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--rate"}, "--rate needs a value"},
      {{"--rate", "0"}, "invalid value \"0\" for --rate: expected fixes per second, above 0 and at most 10"},
      {{"--rate", "11"}, "invalid value \"11\" for --rate: expected fixes per second, above 0 and at most 10"},
      {{"--port1", "65536"}, "invalid value \"65536\" for --port1: expected a whole number from 0 to 65535"},
      {{"--count", "1x"}, "invalid value \"1x\" for --count: expected a whole number from 1 to 1000000000"},
      {{"--radius", "20"},
       "invalid value \"20\" for --radius: expected 0, or a radius of at least 50 metres either way"},
      {{"--gnss2-offset", "5"}, "invalid value \"5\" for --gnss2-offset: expected X,Y in millimetres"},
      {{"--gnss2-offset", "2000000,0"},
       "invalid value \"2000000,0\" for --gnss2-offset: expected X,Y in millimetres, each within 1 km"},
      {{"--start", "2024-02-30T00:00:00Z"},
       "invalid value \"2024-02-30T00:00:00Z\" for --start: expected a valid date and time"},
      {{"--lat", "nan"}, "invalid value \"nan\" for --lat: expected a number from -89 to 89"},
      {{"--antennas", "GNSS3"}, "invalid value \"GNSS3\" for --antennas: expected GNSS1, GNSS2 or GNSS1,GNSS2"},
      {{"--rsu", "-1"}, "invalid value \"-1\" for --rsu: expected a whole number from 0 to 4294967295"},
      {{"--silence-for", "0s"},
       "invalid value \"0s\" for --silence-for: expected a duration such as 500ms or 5s, at most 24h"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseOptions(c.args);
    ASSERT_FALSE(parsed.ok()) << c.args[0];
    EXPECT_EQ(parsed.error().Text(), c.error);
  }
}

TEST(JourneyTest, StopsAtPlatformsWithTheDoorsOfOneSideOrBothReleased) {
  // 72 km/h (20 m/s) braking at 0.5 m/s^2: 40 s to stop over 400 m; 60 s running, 30 s standing.
  const Journey journey(72, {60, 30, 0.5});
  struct Case {
    double seconds;
    double speed_kmh;
    double distance_m;
    bool near_stop, left, right;
    int stop;
  };
  const Case cases[] = {
      {0, 72, 0, false, false, false, -1},
      {59, 72, 1180, false, false, false, -1},
      {80, 36, 1200 + 300, false, false, false, -1},  // braking, still fast
      {95, 9, 1200 + 393.75, true, false, false, -1},
      {101, 0, 1600, true, false, false, 0},           // standing, doors still locked
      {105, 0, 1600, true, true, false, 0},            // stop 0: left
      {128, 0, 1600, true, false, false, 0},           // locked again before departure
      {140, 18, 1600 + 25, true, false, false, 0},     // leaving
      {170, 72, 2000, false, false, false, 0},         // the next cycle starts at cruise speed
      {170 + 105, 0, 3600, true, false, true, 1},      // stop 1: right
      {2 * 170 + 105, 0, 5600, true, true, true, 2},  // stop 2: both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const Motion m = journey.At(c.seconds);
    EXPECT_NEAR(m.speed_kmh, c.speed_kmh, 1e-9);
    EXPECT_NEAR(m.distance_m, c.distance_m, 1e-9);
    EXPECT_EQ(m.near_stop, c.near_stop);
    EXPECT_EQ(m.doors_left_released, c.left);
    EXPECT_EQ(m.doors_right_released, c.right);
    EXPECT_EQ(m.stop, c.stop);
  }
  const Motion cruising = Journey(80, {}).At(36);
  EXPECT_NEAR(cruising.distance_m, 800, 1e-9);
  EXPECT_EQ(cruising.speed_kmh, 80);
  EXPECT_FALSE(cruising.near_stop);
}

}  // namespace
}  // namespace nav::tools::ccu_simulator
