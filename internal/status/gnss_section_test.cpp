#include "internal/status/gnss_section.h"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/status/status_testing.h"

namespace nav::status {
namespace {

using namespace std::chrono_literals;
using model::gnss::AntennaGNSS1;
using model::gnss::AntennaGNSS2;

TEST(GNSSSectionTest, CodesInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"LOSAT", "fewer than 3 satellites"},
      {"HIHDOP", "horizontal dilution of precision above 3"},
      {"TOOOLD", "measurement older than 30 s"},
      {"NoFix", "no fix"},
      {"stopped (nearstop)", "stopped near a stop: heading not trusted"},
      {"SOMETHINGNEW", "SOMETHINGNEW"},
  };
  for (const auto& [code, words] : cases) EXPECT_EQ(CodeInWords(code), words) << code;
}

TEST(GNSSSectionTest, LocalMetres) {
  struct Case {
    const char* name;
    double origin_longitude;
    double latitude, longitude;
    double east, north;
  } cases[] = {
      {"origin", 5, 52, 5, 0, 0},
      {"north", 5, 52.001, 5, 0, 111.195},
      {"east at 52 degrees", 5, 52, 5.001, 68.458, 0},
      {"south-west", 5, 51.999, 4.999, -68.459, -111.195},
      {"east across the antimeridian", 179.9995, 52, -179.9995, 68.458, 0},
      {"west across the antimeridian", -179.9995, 52, 179.9995, -68.458, 0},
  };
  for (const auto& c : cases) {
    LocalMetres m = ToLocalMetres(52, c.origin_longitude, c.latitude, c.longitude);
    EXPECT_NEAR(m.east, c.east, 0.01) << c.name;
    EXPECT_NEAR(m.north, c.north, 0.01) << c.name;
  }
}

TEST(GNSSSectionTest, AntennasCentreTrackAndHeading) {
  testing::GNSSFixture f;
  TrackRecorder track(f.state, f.clock);
  for (int second = 0; second < 3; ++second) {
    f.Add(f.Fix(AntennaGNSS1, 52 + second * 1e-4, 5));
    f.Add(f.Fix(AntennaGNSS2, 52 + second * 1e-4, 5, 0ms, /*satellites=*/2));
    track.Sample();
    f.clock.Advance(1s);
  }
  f.clock.Advance(500ms);
  const nlohmann::ordered_json g = GNSSSection(track, f.clock.Now());

  EXPECT_EQ(g["running"], true);
  EXPECT_EQ(g["preferred_antenna"], "GNSS1");
  EXPECT_EQ(g["best_reliable_antenna"], "GNSS1");
  ASSERT_EQ(g["antennas"].size(), 2u);
  const auto& gnss1 = g["antennas"][0];
  EXPECT_EQ(gnss1["antenna"], "GNSS1");
  EXPECT_EQ(gnss1["preferred"], true);
  EXPECT_EQ(gnss1["age_s"], 1.5);
  EXPECT_EQ(gnss1["satellites"], 9);
  EXPECT_EQ(gnss1["fix_type"], "3D");
  EXPECT_EQ(gnss1["position_reliable"], true);
  EXPECT_EQ(gnss1["position_codes"], nlohmann::ordered_json::array());
  const auto& gnss2 = g["antennas"][1];
  EXPECT_EQ(gnss2["preferred"], false);
  EXPECT_EQ(gnss2["position_reliable"], false);
  EXPECT_EQ(gnss2["position_codes"],
            (nlohmann::ordered_json{{{"code", "LOSAT"}, {"text", "fewer than 3 satellites"}}}));

  ASSERT_TRUE(g["centre"].is_object());
  EXPECT_EQ(g["origin"]["latitude"], g["centre"]["latitude"]);
  EXPECT_EQ(g["heading"]["antenna"], "GNSS1");
  EXPECT_EQ(g["heading"]["heading_deg"], 0.0);
  EXPECT_EQ(g["track"]["window_s"], 300);

  std::map<std::string, nlohmann::ordered_json> series;
  for (const auto& s : g["track"]["series"]) series[s["name"]] = s["points"];
  ASSERT_EQ(series.size(), 3u);
  // The newest centre is the origin; the train moved north 11.1 m per second; GNSS1 is mounted 10 m
  // from the centre.
  EXPECT_EQ(series["centre"].back(), (nlohmann::ordered_json{0.0, 0.0}));
  EXPECT_NEAR(series["centre"].front()[1].get<double>(), -22.24, 0.01);
  const auto& antenna = series["GNSS1"].back();
  EXPECT_NEAR(std::hypot(antenna[0].get<double>(), antenna[1].get<double>()), 10, 0.05);
}

TEST(GNSSSectionTest, WithoutAFixThereIsNoMapYet) {
  testing::GNSSFixture f;
  TrackRecorder track(f.state, f.clock);
  const nlohmann::ordered_json g = GNSSSection(track, f.clock.Now());
  EXPECT_EQ(g["running"], true);
  EXPECT_EQ(g["antennas"], nlohmann::ordered_json::array());
  EXPECT_EQ(g["centre"], nullptr);
  EXPECT_EQ(g["origin"], nullptr);
  EXPECT_EQ(g["heading"], nullptr);
  EXPECT_EQ(g["best_reliable_antenna"], nullptr);
  EXPECT_EQ(g["track"]["series"], nlohmann::ordered_json::array());
}

}  // namespace
}  // namespace nav::status
