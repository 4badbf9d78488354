#include "libs/log/repeats.h"

#include <gtest/gtest.h>

#include "libs/log/testing/captured_log.h"

namespace structlog {
namespace {

using namespace std::chrono_literals;

struct RepeatsHarness {
  core::FakeClock clock;
  testing::CapturedLog log;
  Repeats repeats{clock, 10s};

  void Garbage(const std::string& antenna, int n) {
    for (int i = 0; i < n; ++i) {
      repeats.Log(log.Entry().With("antenna", antenna).With("sentence", i), Level::kError, "bundle " + antenna,
                  "Bundling NMEA sentence failed");
    }
  }
};

TEST(RepeatsTest, FirstLineAtOnceRepeatsCountedAndSummarisedWhenTheWindowEnds) {
  RepeatsHarness h;
  h.Garbage("GNSS1", 1);
  ASSERT_EQ(h.log.Lines().size(), 1u);
  EXPECT_FALSE(h.log.Lines()[0].contains("repeated"));

  h.clock.Advance(1s);
  h.Garbage("GNSS1", 99);
  h.repeats.Flush();
  EXPECT_EQ(h.log.Lines().size(), 1u) << "the window is still open";

  h.clock.Advance(9s);
  h.repeats.Flush();
  auto lines = h.log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["message"], "Bundling NMEA sentence failed");
  EXPECT_EQ(lines[1]["level"], "error");
  EXPECT_EQ(lines[1]["repeated"], 99);
  EXPECT_EQ(lines[1]["sentence"], 98) << "the summary is the latest line as it was logged";
  EXPECT_EQ(lines[1]["antenna"], "GNSS1");
}

TEST(RepeatsTest, AFloodWritesAboutOneLinePerWindow) {
  RepeatsHarness h;
  // 20 s of garbage on both antennas, ten lines a second each, flushed every second.
  for (int tick = 0; tick < 200; ++tick) {
    h.Garbage("GNSS1", 1);
    h.Garbage("GNSS2", 1);
    h.clock.Advance(100ms);
    if (tick % 10 == 9) h.repeats.Flush();
  }
  h.clock.Advance(10s);
  h.repeats.Flush();
  size_t counted = 0;
  for (const auto& line : h.log.Lines()) counted += line.contains("repeated") ? line["repeated"].get<size_t>() : 1;
  EXPECT_EQ(counted, 400u) << "every line is written or counted";
  EXPECT_LE(h.log.Lines().size(), 8u);
}

TEST(RepeatsTest, AQuietWindowEndsTheKind) {
  RepeatsHarness h;
  h.Garbage("GNSS1", 1);
  h.clock.Advance(10s);
  h.repeats.Flush();
  EXPECT_EQ(h.log.Lines().size(), 1u) << "no repeats, no summary";
  h.Garbage("GNSS1", 1);
  EXPECT_EQ(h.log.Lines().size(), 2u) << "written at once again";

  // A window that ends without a flush ends at the next line of its kind.
  h.Garbage("GNSS1", 3);
  h.clock.Advance(10s);
  h.Garbage("GNSS1", 1);
  auto lines = h.log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["repeated"], 3);
  h.clock.Advance(10s);
  h.repeats.Flush();
  ASSERT_EQ(h.log.Lines().size(), 4u);
  EXPECT_EQ(h.log.Lines()[3]["repeated"], 1);
}

TEST(RepeatsTest, KindsAreIndependentAndDisabledLevelsAreNotCounted) {
  RepeatsHarness h;
  h.Garbage("GNSS1", 2);
  h.Garbage("GNSS2", 2);
  h.repeats.Log(h.log.Entry(), Level::kWarning, "time", "Time difference");
  EXPECT_EQ(h.log.Lines().size(), 3u) << "the first line of every kind";

  testing::CapturedLog quiet;
  Logger& logger = *quiet.Entry().GetLogger();
  logger.SetLevel(Level::kWarning);
  h.repeats.Log(quiet.Entry(), Level::kDebug, "debug", "below the level");
  h.clock.Advance(10s);
  h.repeats.Flush();
  EXPECT_TRUE(quiet.Lines().empty());
  EXPECT_EQ(h.log.Lines().size(), 5u) << "one summary per antenna";
}

}  // namespace
}  // namespace structlog
