#include "libs/chainmonitoring/store.h"

#include <gtest/gtest.h>

#include <functional>

#include "libs/log/testing/captured_log.h"

namespace chainmonitoring {
namespace {

using std::chrono::seconds;

struct StoreFixture {
  StoreFixture() { store.SetLogger(log.Entry()); }
  std::vector<std::string> Walk() {
    std::vector<std::string> seen;
    store.ForEachMetric([&](const std::string& check, Metric& m) { seen.push_back(check + " " + m.GetTitle()); });
    return seen;
  }
  structlog::testing::CapturedLog log;
  core::FakeClock clock;
  Store store{clock};
};

// Creates a metric of one kind; true when the store gave one.
using Create = std::function<bool(Store&, const std::string& title, const std::string& subtitle)>;

struct Kind {
  const char* word;
  const char* error_message;
  Create create;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"gauge", "Cannot add Chain monitoring gauge metric",
       [](Store& s, const std::string& t, const std::string& st) { return s.Gauge("c", t, st) != nullptr; }},
      {"rate", "Cannot add Chain Monitoring rate metric",
       [](Store& s, const std::string& t, const std::string& st) { return s.Rate("c", t, st) != nullptr; }},
      {"string", "Cannot add Chain Monitoring string metric",
       [](Store& s, const std::string& t, const std::string& st) { return s.String("c", t, st) != nullptr; }},
      {"state", "Cannot add Chain Monitoring state metric",
       [](Store& s, const std::string& t, const std::string& st) { return s.State("c", t, st) != nullptr; }},
      {"timestamp", "Cannot add Chain Monitoring timestamp metric",
       [](Store& s, const std::string& t, const std::string& st) { return s.Timestamp("c", t, st) != nullptr; }},
      {"histogram", "Cannot add Chain Monitoring histogram metric",
       [](Store& s, const std::string& t, const std::string&) { return s.Histogram("c", t, seconds(60)) != nullptr; }},
  };
  return kinds;
}

TEST(StoreTest, InvalidTitlesGiveNoMetricAndOneErrorLine) {
  struct Case {
    std::string title;
    std::string subtitle;
  } cases[] = {{"Bad title", ""}, {"", ""}, {"Title", "sub title"}, {"Tit/le", "ok"}};
  for (const auto& kind : Kinds()) {
    for (const auto& c : cases) {
      if (std::string(kind.word) == "histogram" && !c.subtitle.empty()) continue;
      StoreFixture f;
      EXPECT_FALSE(kind.create(f.store, c.title, c.subtitle)) << kind.word << " '" << c.title << "'";
      auto errors = f.log.Find(kind.error_message, "error");
      ASSERT_EQ(errors.size(), 1u) << kind.word << " '" << c.title << "'";
      EXPECT_EQ(errors[0]["error"], "invalid title, contains spaces or special characters");
      EXPECT_TRUE(f.Walk().empty()) << "a failed creation leaves no check behind";
    }
  }
}

TEST(StoreTest, CreationLogsAtDebugWithTheTitle) {
  for (const auto& kind : Kinds()) {
    StoreFixture f;
    std::string subtitle = std::string(kind.word) == "histogram" ? "" : "Sub";
    ASSERT_TRUE(kind.create(f.store, "Title", subtitle));
    std::string title = subtitle.empty() ? "Title" : "Title,Sub";
    EXPECT_EQ(f.log.Find(fmt::format("Added Chain Monitoring {} metric {}", kind.word, title), "debug").size(), 1u)
        << kind.word;
    ASSERT_TRUE(kind.create(f.store, "Title", subtitle));
    EXPECT_EQ(f.log.Lines().size(), 1u) << kind.word << ": a second get finds the metric and logs nothing";
  }
}

TEST(StoreTest, GetOrCreateMatchesKindTitleAndSubtitle) {
  StoreFixture f;
  auto gauge = f.store.Gauge("c", "T", "S");
  EXPECT_EQ(f.store.Gauge("c", "T", "S"), gauge);
  EXPECT_NE(f.store.Gauge("other", "T", "S"), gauge) << "checks are separate";
  EXPECT_NE(f.store.Gauge("c", "TS", ""), gauge) << "title and subtitle are not glued together";
  EXPECT_NE(f.store.Gauge("c", "T", ""), gauge);
  auto rate = f.store.Rate("c", "T", "S");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(f.store.Rate("c", "T", "S"), rate);
  EXPECT_EQ(f.store.Gauge("c", "T", "S"), gauge) << "same title, other kind";
}

TEST(StoreTest, ChecksKeepTheirMetricsInTitleOrder) {
  StoreFixture f;
  f.store.Gauge("c", "b", "");
  f.store.Rate("c", "a", "z");
  f.store.Gauge("c", "a", "");
  f.store.String("c", "a", "z");
  f.store.Gauge("c", "B", "");
  EXPECT_EQ(f.Walk(), (std::vector<std::string>{"c B", "c a", "c a,z", "c a,z", "c b"}));
}

TEST(StoreTest, MoveCheckFilesMetricsUnderTheNewName) {
  StoreFixture f;
  auto early = f.store.Rate("{{.Service}}", "Early", "x");
  f.store.Rate("navigation", "Late", "x");
  f.store.MoveCheck("{{.Service}}", "navigation");
  EXPECT_EQ(f.store.Rate("navigation", "Early", "x"), early);
  EXPECT_EQ(f.Walk(), (std::vector<std::string>{"navigation Early,x", "navigation Late,x"}));
}

}  // namespace
}  // namespace chainmonitoring
