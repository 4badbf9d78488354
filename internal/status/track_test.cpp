#include "internal/status/track.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/status/status_testing.h"
#include "libs/core/testing/test_task.h"

namespace nav::status {
namespace {

using namespace std::chrono_literals;
using model::gnss::AntennaGNSS1;
using model::gnss::AntennaGNSS2;

TEST(TrackRecorderTest, KeepsEachAntennaAndTheCentreInOrderWithinTheWindow) {
  testing::GNSSFixture f;
  TrackRecorder track(f.state, f.clock, 10s);
  track.Sample();
  EXPECT_TRUE(track.Points().empty()) << "no antenna reported yet";

  for (int second = 0; second < 15; ++second) {
    f.Add(f.Fix(AntennaGNSS1, 52 + second * 1e-5, 5));
    f.Add(f.Fix(AntennaGNSS2, 52 + second * 1e-5, 5.0001));
    track.Sample();
    track.Sample();  // nothing new: adds nothing
    f.clock.Advance(1s);
  }
  auto points = track.Points();
  ASSERT_EQ(points.size(), 3u);
  for (const char* series : {"GNSS1", "GNSS2", kCentreSeries}) {
    ASSERT_TRUE(points.contains(series)) << series;
    EXPECT_EQ(points[series].size(), 11u) << series << ": the newest fix and the ten seconds before it";
    EXPECT_GT(points[series].back().latitude, points[series].front().latitude) << series;
  }
  EXPECT_DOUBLE_EQ(points["GNSS1"].back().longitude, 5);
  EXPECT_EQ(points["GNSS1"].back().time_of_measurement, f.clock.Now() - 1s);
}

TEST(TrackRecorderTest, AnUnreliableFixHasNoCentre) {
  testing::GNSSFixture f;
  TrackRecorder track(f.state, f.clock);
  f.Add(f.Fix(AntennaGNSS1, 52, 5, 0ms, /*satellites=*/2));
  track.Sample();
  auto points = track.Points();
  EXPECT_TRUE(points.contains("GNSS1"));
  EXPECT_FALSE(points.contains(kCentreSeries));
}

TEST(TrackRecorderTest, RunSamplesAtEveryTickUntilCancelled) {
  testing::GNSSFixture f;
  TrackRecorder track(f.state, f.clock);
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  core::testing::TestTask runner(cancel, [&, ctx = ctx] { track.Run(ctx); });
  while (f.clock.Tickers() == 0) std::this_thread::yield();

  f.Add(f.Fix(AntennaGNSS1, 52, 5));
  f.clock.Advance(1s);
  for (int i = 0; i < 5000 && track.Points().empty(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(track.Points()["GNSS1"].size(), 1u);
}

}  // namespace
}  // namespace nav::status
