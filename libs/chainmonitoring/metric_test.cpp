/*
 * Pins down the exact text of spool lines and the rules for changing a metric. A table of
 * factories builds metrics of each kind and compares their MarshalLines output, and further tests
 * cover counter overflow, repeated builder calls and the text helpers that the lines are made
 * with. The expected strings are the output format itself, so a change in spacing, rounding or
 * unit text shows up here.
 */
#include "libs/chainmonitoring/metric.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace chainmonitoring {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The factory runs inside the test loop, so each case marshals a metric of its own. An empty list
// in lines means that the metric must write nothing at all.
struct LineCase {
  const char* name;
  std::function<std::shared_ptr<Metric>()> make;
  std::vector<std::string> lines;
};

template <typename M>
std::shared_ptr<M> New(const std::string& title, const std::string& subtitle = "") {
  return std::make_shared<M>(title, subtitle);
}

// A line reads type, title, value and, if set, threshold. The value -0.25 lies exactly between two
// one-digit results and goes to the even digit, -0.2. In the string case the blank, tab and blank
// form one run and become one underscore, and the unit does not appear because only gauges and
// rates write it.
TEST(MetricTest, LineFormat) {
  const std::vector<LineCase> cases = {
      {"gauge", [] { auto m = New<GaugeMetric>("T"); m->SetValue(12.345); return m; }, {"gauge T 12.3"}},
      {"gauge with subtitle and unit",
       [] { auto m = New<GaugeMetric>("TITLE", "SUB"); m->WithUnit(Unit::kMillisecond).SetValue(12.345); return m; },
       {"multi,gauge:ms TITLE,SUB 12.3"}},
      {"precision 3",
       [] { auto m = New<GaugeMetric>("TITLE", "SUB"); m->WithUnit(Unit::kMillisecond).WithFormatter(NewFloatFormatter(3)).SetValue(12.345); return m; },
       {"multi,gauge:ms TITLE,SUB 12.345"}},
      {"precision 0 prints six decimals",
       [] { auto m = New<GaugeMetric>("TITLE", "SUB"); m->WithUnit(Unit::kMillisecond).WithFormatter(NewFloatFormatter(0)).SetValue(12.345); return m; },
       {"multi,gauge:ms TITLE,SUB 12.345000"}},
      {"negative gauge rounds like printf", [] { auto m = New<GaugeMetric>("T"); m->SetValue(-0.25); return m; }, {"gauge T -0.2"}},
      {"gauge threshold ignores the formatter",
       [] { auto m = New<GaugeMetric>("T"); m->WithFormatter(NewFloatFormatter(3)).WithThreshold(5).SetValue(1); return m; },
       {"gauge T 1.000 5.0"}},
      {"rate", [] { auto m = New<RateMetric>("T"); m->IncrementBy(3); return m; }, {"rate T 3"}},
      {"rate with subtitle per minute",
       [] { auto m = New<RateMetric>("AMQPGNSS_Sender", "send_ok"); m->WithRate(UnitRate::kPerMinute).Increment(); return m; },
       {"multi,rate:/m AMQPGNSS_Sender,send_ok 1"}},
      {"rate with unit and rate",
       [] { auto m = New<RateMetric>("T"); m->WithUnit(Unit::kByte).WithRate(UnitRate::kPerSecond).WithThreshold(9).Increment(); return m; },
       {"rate:B/s T 1 9"}},
      {"rate with unit only", [] { auto m = New<RateMetric>("T"); m->WithUnit(Unit::kKilobyte).Increment(); return m; }, {"rate:kB T 1"}},
      {"string replaces invalid runs",
       [] { auto m = New<StringMetric>("T", "S"); m->WithUnit(Unit::kMillisecond).SetValue("a b \t c/ä"); return m; },
       {"multi,string T,S a_b_c_"}},
      {"empty string keeps the blank", [] { auto m = New<StringMetric>("T"); m->SetValue(""); return m; }, {"string T "}},
      {"state", [] { auto m = New<StateMetric>("FromRS_GNSS", "Reliable"); m->SetValue(StateValue::kWarn); return m; },
       {"multi,state FromRS_GNSS,Reliable warn"}},
      {"state threshold", [] { auto m = New<StateMetric>("T"); m->WithThreshold(StateValue::kCrit).SetValue(StateValue::kOK); return m; },
       {"state T ok crit"}},
      {"timestamp in whole seconds",
       [] { auto m = New<TimestampMetric>("T", "TimeOfMeasurement"); m->SetValue(TimePoint(milliseconds(1'700'000'000'999))); return m; },
       {"multi,timestamp T,TimeOfMeasurement 1700000000"}},
      {"timestamp before 1970 rounds down", [] { auto m = New<TimestampMetric>("T"); m->SetValue(TimePoint(milliseconds(-500))); return m; },
       {"timestamp T -1"}},
      {"never set writes nothing", [] { return New<GaugeMetric>("T", "S"); }, {}},
      {"negative increment sets nothing", [] { auto m = New<RateMetric>("T"); m->IncrementBy(-1); return m; }, {}},
      {"zero increment sets the value", [] { auto m = New<RateMetric>("T"); m->IncrementBy(0); return m; }, {"rate T 0"}},
  };
  for (const auto& c : cases) {
    // MarshalLines is called through the base class, the way the spooler reaches it.
    EXPECT_EQ(c.make()->MarshalLines(), c.lines) << c.name;
  }
}

// The first two cases sit on either side of the limit: maximum - 1 plus 1 still fits, while
// maximum plus 1 gives 0. The counter restarts at 0 and drops the remainder, so maximum - 5 plus
// 10 is also 0 and not 4. Adding 0 at the maximum must not restart it, and -3 leaves 7 alone.
TEST(MetricTest, RateRestartsAtZeroOnOverflow) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t start;
    int64_t amount;
    uint64_t want;
  } cases[] = {
      {kMax - 1, 1, kMax},
      {kMax, 1, 0},
      {kMax - 5, 10, 0},
      {kMax, 0, kMax},
      {7, -3, 7},
      {0, std::numeric_limits<int64_t>::max(), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())},
  };
  for (const auto& c : cases) {
    RateMetric rate("T", "");
    // The start value is set directly, as counting up to the maximum is out of reach.
    rate.SetValue(c.start);
    rate.IncrementBy(c.amount);
    EXPECT_EQ(rate.GetValue(), c.want) << c.start << " + " << c.amount;
  }
}

TEST(MetricTest, BuildersKeepTheFirstSettingButFormatterIsReplaced) {
  GaugeMetric gauge("T", "S");
  gauge.WithUnit(Unit::kMillisecond).WithUnit(Unit::kSecond);
  gauge.WithThreshold(2).WithThreshold(3);
  gauge.WithFormatter(NewFloatFormatter(3)).WithFormatter(NewFloatFormatter(2));
  gauge.SetValue(1);
  // Milliseconds and threshold 2 were set first and stay, while the second formatter replaces the
  // first, so the value has two decimals. The threshold still prints as 2.0, because it is
  // formatted without the metric's own formatter.
  EXPECT_EQ(gauge.MarshalLines(), std::vector<std::string>{"multi,gauge:ms T,S 1.00 2.0"});
  // The identifier joins both parts with nothing between them; the comma belongs to the display
  // title only.
  EXPECT_EQ(gauge.GetIdentifier(), "TS");
  EXPECT_EQ(gauge.GetTitle(), "T,S");
}

// An empty replacement removes a whole run of invalid characters, while letters, digits, dot,
// hyphen and underscore pass unchanged.
TEST(TypesTest, ReplaceInvalidCharacters) {
  EXPECT_EQ(ReplaceInvalidCharacters("/v1/statedetermination", "_"), "_v1_statedetermination");
  EXPECT_EQ(ReplaceInvalidCharacters("AMQP GNSS\t\n x", ""), "AMQPGNSSx");
  EXPECT_EQ(ReplaceInvalidCharacters("ok.name-1_x", "_"), "ok.name-1_x");
  EXPECT_TRUE(HasInvalidCharacters("a b"));
  EXPECT_FALSE(HasInvalidCharacters("a.b-c_D9"));
  EXPECT_EQ(ToString(Unit::kMinute), "Min");
  // A state value without a text of its own yields an empty string.
  EXPECT_EQ(ToString(static_cast<StateValue>(42)), "");
}

}  // namespace
}  // namespace chainmonitoring
