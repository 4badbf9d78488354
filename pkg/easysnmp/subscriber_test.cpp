// What the subscriber hands its subscriptions, and the errors of Start before it polls.
#include "pkg/easysnmp/subscriber.h"

#include <gtest/gtest.h>

#include "libs/log/testing/captured_log.h"
#include "pkg/easysnmp/client.h"

namespace nav::easysnmp {
namespace {

using namespace std::chrono_literals;

Value Integer(std::string id, int64_t v) { return Value{std::move(id), ValueTypeInteger, v}; }
Value Text(std::string id, std::string v) { return Value{std::move(id), ValueTypeText, std::move(v)}; }

TEST(SubscriberValuesTest, KeyedBySymbolOrReceivedOIDAndSelectedPerSubscription) {
  const std::vector<Identifier> identifiers{{"", "1.3.6.1.2.1.1.3.0"}, {"M::valid", "1.3.6.1.4.1.9.1.0"},
                                            {"", ".1.3.6.1.4.1.9.7.0"}};
  const Values keyed = KeyValues(
      {Integer(".1.3.6.1.4.1.9.1.0", 1), Text(".1.3.6.1.2.1.1.3.0", "up"), Integer(".1.3.6.1.4.1.9.7.0", 3)},
      identifiers);
  EXPECT_EQ(keyed, (Values{{"M::valid", Integer("M::valid", 1)},
                           {".1.3.6.1.2.1.1.3.0", Text(".1.3.6.1.2.1.1.3.0", "up")},
                           {".1.3.6.1.4.1.9.7.0", Integer(".1.3.6.1.4.1.9.7.0", 3)}}));

  // Numeric OIDs find their value with or without the leading dot; what is missing is left out.
  EXPECT_EQ(SelectValues(keyed, {"M::valid", "1.3.6.1.2.1.1.3.0", ".1.3.6.1.4.1.9.7.0", "M::other", "1.2.3"}),
            (Values{{"M::valid", Integer("M::valid", 1)},
                    {"1.3.6.1.2.1.1.3.0", Text(".1.3.6.1.2.1.1.3.0", "up")},
                    {".1.3.6.1.4.1.9.7.0", Integer(".1.3.6.1.4.1.9.7.0", 3)}}));
  EXPECT_TRUE(SelectValues(keyed, {}).empty());
}

TEST(SubscriberStartTest, FailsBeforePolling) {
  structlog::testing::CapturedLog log;
  Config config;
  config.Address = "127.0.0.1:1";
  config.Interval = 1s;
  config.MIBDirectory = "/nonexistent/mibs";

  Subscriber none;
  EXPECT_EQ(none.Start(log.Context(), config).Text(), "no subscriptions found");

  Subscriber subscriber;
  subscriber.Subscribe({"STADLER-IM-MIB::im0vstValid"}, [](const core::Context&, const Values&) {});
  EXPECT_EQ(subscriber.Start(log.Context(), config).Text(),
            "canot load OIDs from /nonexistent/mibs, cannot read MIB directory /nonexistent/mibs");
  config.Interval = 0s;
  EXPECT_EQ(subscriber.Start(log.Context(), config).Text(), "interval must be positive");

  // The status says the polling stopped, and why.
  const PollSnapshot status = subscriber.Status()->Snapshot();
  EXPECT_EQ(status.stage, PollStage::kStopped);
  EXPECT_EQ(status.address, "127.0.0.1:1");
  EXPECT_EQ(status.last_error, "interval must be positive");
  EXPECT_EQ(status.polls, 0U);
}

TEST(PollStatusTest, CountsPollsButNotTicksTheBreakerRejects) {
  const core::TimePoint t0 = core::FakeClock().Now();
  PollStatus status;
  status.Starting("tcms:1161");
  status.Polling();
  status.Ticked(true, {}, t0, circuitbreaker::State::kClosed);
  status.Ticked(true, core::New("Timeout"), t0 + 1s, circuitbreaker::State::kOpen);
  status.Ticked(false, circuitbreaker::ErrOpenState, t0 + 2s, circuitbreaker::State::kOpen);
  PollSnapshot s = status.Snapshot();
  EXPECT_EQ(PollStageName(s.stage), "polling");
  EXPECT_EQ(s.address, "tcms:1161");
  EXPECT_EQ(s.polls, 2U);
  EXPECT_EQ(s.failures, 1U);
  EXPECT_EQ(s.last_success, t0);
  EXPECT_EQ(s.last_error, "Timeout");
  EXPECT_EQ(s.breaker, circuitbreaker::State::kOpen);

  status.Ticked(true, {}, t0 + 3s, circuitbreaker::State::kClosed);
  status.Stopped({});
  s = status.Snapshot();
  EXPECT_EQ(PollStageName(s.stage), "stopped");
  EXPECT_EQ(s.last_success, t0 + 3s);
  EXPECT_EQ(s.last_error, "") << "a success clears the error; a plain stop adds none";
  EXPECT_EQ(s.breaker, circuitbreaker::State::kClosed);
}

TEST(SubscriberAddressTest, PortDefaultsTo161) {
  const struct {
    const char* address;
    std::pair<std::string, std::string> split;
  } cases[] = {
      {"tcms", {"tcms", "161"}},
      {"tcms:1161", {"tcms", "1161"}},
      {"10.0.0.1:abc", {"10.0.0.1", "abc"}},
      {"[::1]:1161", {"::1", "1161"}},
      {"::1", {"::1", "161"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAddress(c.address), c.split) << c.address;
}

}  // namespace
}  // namespace nav::easysnmp
