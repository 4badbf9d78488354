/*
 * Checks MeterOK through the process-wide metric store, first by reading the rates directly and
 * then by flushing them to a spool file, and checks that a title stays readable in derived
 * contexts. The rates outlive a single test, so the tests compare differences or use titles of
 * their own.
 */
#include "pkg/metrics/chainmonitoring/chainmonitoring.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/chainmonitoring/chainmonitoring.h"

namespace nav::metrics::chainmonitoring {
namespace {

namespace cm = ::chainmonitoring;

// A rate that is missing or not yet set counts as 0, which gives a starting value before the first
// increment.
uint64_t Count(const std::string& title, const std::string& subtitle) {
  auto rate = cm::Rate(title, subtitle);
  return rate && rate->IsSet() ? rate->GetValue() : 0;
}

TEST(MeterOKTest, CountsUnderTitleAndJoinedSubtitle) {
  struct Case {
    bool ok;
    std::vector<std::string> identifiers;
    std::string title;
    std::string subtitle;  // empty: nothing counted
  } cases[] = {
      {true, {"MeterTest_Sender", "send"}, "MeterTest_Sender", "send_ok"},
      {false, {"MeterTest_Sender", "send"}, "MeterTest_Sender", "send_nok"},
      {false, {"MeterTest_AMQP", "filter", "onrsu"}, "MeterTest_AMQP", "filter_onrsu_nok"},
      {true, {"MeterTest_Alone"}, "MeterTest_Alone", ""},
      {true, {}, "", ""},
  };
  for (const auto& c : cases) {
    uint64_t before = c.subtitle.empty() ? 0 : Count(c.title, c.subtitle);
    MeterOK(c.ok, c.identifiers);
    if (!c.subtitle.empty()) {
      EXPECT_EQ(Count(c.title, c.subtitle), before + 1) << c.title << "," << c.subtitle;
    }
  }
  // Walks the store instead of asking for a rate, since there is no subtitle to ask for.
  size_t alone = 0;
  cm::DefaultStore().ForEachMetric([&](const std::string&, cm::Metric& m) { alone += m.Title() == "MeterTest_Alone"; });
  EXPECT_EQ(alone, 0u) << "one identifier makes no metric";
}

TEST(MeterOKTest, SpoolLineOfThreeSuccessfulSends) {
  std::string pattern = (std::filesystem::temp_directory_path() / "meterok-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the modifiable string.
  std::filesystem::path spool = ::mkdtemp(pattern.data());
  // The exact 3 expected below needs this title and subtitle to be counted nowhere else in the
  // process; the table above uses MeterTest_ titles.
  for (int i = 0; i < 3; ++i) MeterOK(true, {"AMQPGNSS_Sender", "send"});
  cm::Config config;
  config.Service = "navigation";
  config.SpoolDirectory = spool.string();
  ASSERT_FALSE(cm::Configure(config));
  ASSERT_FALSE(cm::DefaultSpooler().Flush());

  std::ifstream in(spool / "navigation.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The newlines at both ends make this match a whole line, so a count of 30 would not pass.
  EXPECT_NE(text.str().find("\nnavigation multi,rate AMQPGNSS_Sender,send_ok 3\n"), std::string::npos) << text.str();
  std::filesystem::remove_all(spool);
}

TEST(MetricsTitleTest, TravelsWithTheContext) {
  core::Context ctx = core::Context::Background();
  EXPECT_EQ(MetricsTitleFromContext(ctx), std::nullopt);
  core::Context titled = ContextWithMetricsTitle(ctx, "AMQPGNSS_Sender");
  EXPECT_EQ(MetricsTitleFromContext(titled), "AMQPGNSS_Sender");
  // The child has no title of its own and finds the one of its parent.
  auto [child, cancel] = core::WithCancel(titled);
  EXPECT_EQ(MetricsTitleFromContext(child), "AMQPGNSS_Sender");
}

}  // namespace
}  // namespace nav::metrics::chainmonitoring
