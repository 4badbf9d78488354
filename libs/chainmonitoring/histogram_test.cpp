#include "libs/chainmonitoring/histogram.h"

#include <gtest/gtest.h>

#include "libs/log/testing/captured_log.h"

namespace chainmonitoring {
namespace {

using std::chrono::seconds;

struct Fixture {
  Fixture() { logger->Set(log.Entry()); }
  std::shared_ptr<HistogramMetric> New(Unit unit = Unit::kNone) {
    auto histogram = std::make_shared<HistogramMetric>("H", seconds(60), clock, logger);
    histogram->WithUnit(unit);
    return histogram;
  }
  structlog::testing::CapturedLog log;
  std::shared_ptr<SharedLogger> logger = std::make_shared<SharedLogger>();
  core::FakeClock clock;
};

std::vector<std::string> Lines(const char* avg, const char* median, const char* p95, const char* max, int count) {
  return {std::string("multi,gauge H,Avg ") + avg, std::string("multi,gauge H,Median ") + median,
          std::string("multi,gauge H,P95 ") + p95, std::string("multi,gauge H,Max ") + max,
          "multi,rate:/m H,Count " + std::to_string(count)};
}

TEST(HistogramTest, Aggregates) {
  std::vector<double> one_to_twenty;
  for (int i = 20; i >= 1; --i) one_to_twenty.push_back(i);
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<std::string> lines;
  } cases[] = {
      {"even count: P95 between ranks 3 and 4", {10, 20, 30, 40}, Lines("25.0", "25.0", "35.0", "40.0", 4)},
      {"order of recording does not matter", {40, 10, 30, 20}, Lines("25.0", "25.0", "35.0", "40.0", 4)},
      {"empty window is zero", {}, Lines("0.0", "0.0", "0.0", "0.0", 0)},
      {"single value is every aggregate", {7}, Lines("7.0", "7.0", "7.0", "7.0", 1)},
      {"odd count", {3, 1, 2}, Lines("2.0", "2.0", "2.5", "3.0", 3)},
      {"whole rank 19 of 20", one_to_twenty, Lines("10.5", "10.5", "19.0", "20.0", 20)},
      {"two values", {1, 4}, Lines("2.5", "2.5", "2.5", "4.0", 2)},
      {"negative values", {-5, -1}, Lines("-3.0", "-3.0", "-3.0", "-1.0", 2)},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto histogram = f.New();
    for (double v : c.values) histogram->Append(v);
    EXPECT_EQ(histogram->MarshalLines(), c.lines) << c.name;
  }
}

TEST(HistogramTest, GaugesCarryTheUnitAndCountIsPerMinute) {
  Fixture f;
  auto histogram = f.New(Unit::kMillisecond);
  histogram->Append(12);
  EXPECT_EQ(histogram->MarshalLines(),
            (std::vector<std::string>{"multi,gauge:ms H,Avg 12.0", "multi,gauge:ms H,Median 12.0",
                                      "multi,gauge:ms H,P95 12.0", "multi,gauge:ms H,Max 12.0",
                                      "multi,rate:/m H,Count 1"}));
}

TEST(HistogramTest, WindowExpiry) {
  struct Step {
    seconds advance;
    std::optional<double> append;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<double> window;
    uint64_t count;
  } cases[] = {
      {"window passed without new values", {{seconds(0), 10}, {seconds(0), 20}, {seconds(60), {}}}, {}, 2},
      {"a sample exactly one interval old is dropped", {{seconds(0), 10}, {seconds(30), 20}, {seconds(30), {}}}, {20}, 2},
      {"a sample just inside the window stays", {{seconds(0), 10}, {seconds(59), {}}}, {10}, 1},
      {"appending after the window keeps only the new value", {{seconds(0), 1}, {seconds(61), 2}}, {2}, 2},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto histogram = f.New();
    for (const auto& step : c.steps) {
      f.clock.Advance(step.advance);
      if (step.append) histogram->Append(*step.append);
    }
    EXPECT_EQ(histogram->GetValues(), c.window) << c.name;
    EXPECT_EQ(histogram->GetCount(), c.count) << c.name;
  }
}

TEST(HistogramTest, AfterTheWindowAggregatesAreZeroAndCountStays) {
  Fixture f;
  auto histogram = f.New();
  for (double v : {10, 20, 30, 40}) histogram->Append(v);
  f.clock.Advance(seconds(60));
  EXPECT_EQ(histogram->MarshalLines(), Lines("0.0", "0.0", "0.0", "0.0", 4));
  EXPECT_EQ(f.log.Find("Removing expired value measured at 2023-11-14 22:13:20 UTC", "trace").size(), 4u);
}

TEST(HistogramTest, AppendDropsExpiredSamplesWithoutAFlush) {
  Fixture f;
  auto histogram = f.New();
  histogram->Append(1);
  f.clock.Advance(seconds(61));
  histogram->Append(2);
  EXPECT_EQ(f.log.Find("Removing expired value measured at 2023-11-14 22:13:20 UTC", "trace").size(), 1u)
      << "the old sample left memory when the new one came, not at a later read";
}

}  // namespace
}  // namespace chainmonitoring
