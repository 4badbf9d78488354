#include "libs/chainmonitoring/http/client_trace.h"

#include <gtest/gtest.h>

#include <functional>

#include "libs/chainmonitoring/chainmonitoring.h"
#include "libs/chainmonitoring/http/middleware.h"

namespace chainmonitoring::http {
namespace {

using std::chrono::milliseconds;

TEST(ClientTraceTest, TitleMustBeValid) {
  for (const char* title : {"", "IT REST"}) {
    auto traced = WithClientTrace(core::Context::Background(), title);
    ASSERT_FALSE(traced.ok()) << title;
    EXPECT_TRUE(traced.error().Is(ErrInvalidTitleName));
  }
}

TEST(ClientTraceTest, ContextCarriesTheTrace) {
  EXPECT_EQ(ClientTraceFromContext(core::Context::Background()), nullptr);
  auto traced = WithClientTrace(core::Context::Background(), "ITRESTClient");
  ASSERT_TRUE(traced.ok());
  EXPECT_EQ(ClientTraceFromContext(traced->ctx), traced->trace);
}

TEST(ClientTraceTest, DurationStartsAtTheEarliestEvent) {
  using Events = std::function<void(HttpClientTrace&, core::TimePoint t0)>;
  struct Case {
    const char* name;
    Events events;
    double want_ms;
  } cases[] = {
      {"from the DNS start",
       [](HttpClientTrace& t, core::TimePoint t0) {
         t.DNSStart(t0);
         t.DNSDone(t0 + milliseconds(5));
         t.ConnectStart(t0 + milliseconds(6));
         t.GotConn(t0 + milliseconds(12));
       },
       100},
      {"from the connect start without a lookup",
       [](HttpClientTrace& t, core::TimePoint t0) {
         t.ConnectStart(t0 + milliseconds(10));
         t.GotConn(t0 + milliseconds(15));
       },
       90},
      {"a connect start after a lookup does not move the start",
       [](HttpClientTrace& t, core::TimePoint t0) {
         t.DNSDone(t0 + milliseconds(20));
         t.ConnectStart(t0 + milliseconds(30));
       },
       80},
      {"a reused connection: from the last connection obtained",
       [](HttpClientTrace& t, core::TimePoint t0) {
         t.GotConn(t0 + milliseconds(40));
         t.GotConn(t0 + milliseconds(50));
       },
       50},
  };
  int n = 0;
  for (const auto& c : cases) {
    core::FakeClock clock;
    std::string title = "TraceTest" + std::to_string(++n);
    auto traced = *WithClientTrace(core::Context::Background(), title, clock);
    c.events(*traced.trace, clock.Now());
    clock.Advance(milliseconds(100));
    ASSERT_FALSE(traced.trace->End(204)) << c.name;
    EXPECT_EQ(Histogram(title + "_2xx")->GetCount(), 1u) << c.name;
    EXPECT_EQ(Histogram(title + "_2xx")->GetUnit(), Unit::kMillisecond) << c.name;
    // The histogram's window runs on the wall clock; the value is what the fake clock measured.
    EXPECT_EQ(Histogram(title + "_2xx")->GetValues(), std::vector<double>{c.want_ms}) << c.name;
  }
}

TEST(ClientTraceTest, StatusGroupsAndPatterns) {
  auto matcher = std::make_shared<PathPatternMatcher>();
  ASSERT_FALSE(matcher->AddPattern("/v1/gnssdata"));
  struct Case {
    int status;
    std::string path;
    bool with_matcher;
    std::string histogram;  // the suffix after the title; empty when End fails
    std::string error;
  } cases[] = {
      {200, "", false, "_2xx", ""},
      {299, "", false, "_2xx", ""},
      {404, "", false, "_4xx", ""},
      {503, "", false, "_5xx", ""},
      {302, "", false, "", "not interested in response code 302"},
      {100, "", false, "", "not interested in response code 100"},
      {600, "", false, "", "not interested in response code 600"},
      {204, "/v1/gnssdata", true, "_v1_gnssdata_2xx", ""},
      {204, "/v1/other", true, "", "path \"/v1/other\" cannot be matched to a pattern"},
  };
  int n = 0;
  for (const auto& c : cases) {
    core::FakeClock clock;
    std::string title = "StatusTest" + std::to_string(++n);
    auto traced = c.with_matcher ? *WithPatternMatchingClientTrace(core::Context::Background(), title, matcher, clock)
                                 : *WithClientTrace(core::Context::Background(), title, clock);
    traced.trace->GotConn(clock.Now());
    clock.Advance(milliseconds(7));
    core::Error err = traced.trace->End(c.status, c.path);
    EXPECT_EQ(err ? err.Text() : "", c.error) << c.status << " " << c.path;
    size_t recorded = 0;
    DefaultStore().ForEachMetric([&](const std::string&, Metric& metric) {
      if (metric.Title().rfind(title + "_", 0) == 0) {
        ++recorded;
        EXPECT_EQ(metric.Title(), title + c.histogram);
      }
    });
    EXPECT_EQ(recorded, c.histogram.empty() ? 0u : 1u) << c.status << " " << c.path;
  }
}

TEST(ClientTraceTest, EndWithoutEventsFails) {
  core::FakeClock clock;
  auto traced = *WithClientTrace(core::Context::Background(), "NoEvents", clock);
  EXPECT_EQ(traced.trace->End(200).Text(), "cannot calculate duration without a start time");
  core::FakeClock at_zero{core::TimePoint{}};
  auto zero = *WithClientTrace(core::Context::Background(), "ZeroEnd", at_zero);
  zero.trace->GotConn(at_zero.Now());
  EXPECT_EQ(zero.trace->End(200).Text(), "cannot calculate duration from zero end time");
}

}  // namespace
}  // namespace chainmonitoring::http
