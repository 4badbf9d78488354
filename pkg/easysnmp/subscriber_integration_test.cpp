// The subscriber against Debian's snmpd (scripts/test-peers), on an injected clock: every tick is
// one poll, so each step below is one poll.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <thread>

#include "libs/chainmonitoring/chainmonitoring.h"
#include "libs/log/testing/captured_log.h"
#include "pkg/easysnmp/subscriber.h"
#include "pkg/easysnmp/testing/agent.h"

namespace nav::easysnmp {
namespace {

using namespace std::chrono_literals;
using testing::Agent;

constexpr char kValid[] = "STADLER-IM-MIB::im0vstValid";
constexpr char kSpeed[] = "STADLER-IM-MIB::im0vstSpeed";

size_t Entries(const char* directory) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
  return n;
}

uint64_t ReadFailures() {
  auto rate = chainmonitoring::Rate("SNMPClient", "read_nok");
  return rate ? rate->GetValue() : 0;
}

class SubscriberAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_ = Agent::FromEnvironment();
    if (!agent_) GTEST_SKIP() << "NAV_TEST_SNMP_ADDRESS is not set (scripts/test-peers)";
    config_.Address = agent_->Address();
    config_.Interval = 1s;
    config_.Timeout = 200ms;
    config_.MIBDirectory = NAV_MIB_DIR;
    config_.CircuitBreaker = {5s, 0s, 1, 1};
    std::tie(ctx_, stop_) = core::WithCancel(log_.Context());
  }
  void TearDown() override {
    if (agent_) agent_->Continue();
    if (stop_) stop_();
    if (poller_.joinable()) poller_.join();
    if (agent_) agent_->ServeSpeed("integer", "1", "string", "0.0");
  }

  void Start() {
    subscriber_.Subscribe({kValid, kSpeed}, [this](const core::Context&, const Values& values) {
      (void)polled_->TrySend(values);
    });
    poller_ = std::thread([this] { start_error_ = subscriber_.Start(ctx_, config_); });
    for (int i = 0; i < 500 && clock_.Tickers() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(clock_.Tickers(), 1U);
  }
  // One tick, and the values it delivered (nothing when the poll delivered none within `wait`).
  std::optional<Values> Poll(core::Duration step = 1s, core::Duration wait = 5s) {
    clock_.Advance(step);
    return polled_->RecvFor(ctx_, wait);
  }
  // The status once `done` holds for it (the polling task writes it after the tick's actions), or
  // as it is after a few seconds.
  PollSnapshot StatusWhen(const std::function<bool(const PollSnapshot&)>& done) {
    PollSnapshot status = subscriber_.Status()->Snapshot();
    for (int i = 0; i < 500 && !done(status); ++i) {
      std::this_thread::sleep_for(10ms);
      status = subscriber_.Status()->Snapshot();
    }
    return status;
  }
  // A tick that is to deliver nothing: a short look suffices, the log tells the rest.
  std::optional<Values> PollNothing() { return Poll(1s, 300ms); }
  // Waits until the log holds `count` lines of `message`.
  size_t AwaitLog(const std::string& message, size_t count) {
    for (int i = 0; i < 500 && log_.Find(message).size() < count; ++i) std::this_thread::sleep_for(10ms);
    return log_.Find(message).size();
  }

  std::optional<Agent> agent_;
  core::FakeClock clock_;
  structlog::testing::CapturedLog log_;
  Config config_;
  Subscriber subscriber_{clock_};
  core::ChannelPtr<Values> polled_ = core::MakeChannel<Values>(10);
  core::Context ctx_;
  std::function<void()> stop_;
  std::thread poller_;
  core::Error start_error_;
};

TEST_F(SubscriberAgentTest, EachPollDeliversWhatTheAgentServes) {
  agent_->ServeSpeed("integer", "1", "string", "12.5");
  Start();
  auto values = Poll();
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (Values{{kValid, Value{kValid, ValueTypeInteger, int64_t{1}}},
                             {kSpeed, Value{kSpeed, ValueTypeText, std::string("12.5")}}}));

  agent_->ServeSpeed("string", "1", "string", "abc");  // text where an integer belongs
  values = Poll();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at(kValid).Type, ValueTypeText);
  EXPECT_EQ(*values->at(kSpeed).Text(), "abc");

  // One object missing at the agent: the whole poll fails and no action runs.
  agent_->Serve(std::string(testing::kValidOID) + " integer 1\n");
  EXPECT_FALSE(PollNothing());
  ASSERT_EQ(AwaitLog("Communication with SNMP server failed", 1), 1U);
  EXPECT_EQ(log_.Find("Communication with SNMP server failed", "error").at(0)["error"],
            "cannot parse value\nunsupported variable type NoSuchInstance");
  stop_();
  poller_.join();
  EXPECT_FALSE(start_error_);
}

TEST_F(SubscriberAgentTest, AStoppedAgentOpensTheBreakerAndPollingResumesWhenItReturns) {
  agent_->ServeSpeed("integer", "1", "string", "30.0");
  Start();
  ASSERT_TRUE(Poll());
  const core::TimePoint answered = clock_.Now();
  PollSnapshot status = StatusWhen([](const PollSnapshot& s) { return s.polls == 1; });
  EXPECT_EQ(status.stage, PollStage::kPolling);
  EXPECT_EQ(status.address, agent_->Address());
  EXPECT_EQ(status.last_success, answered);
  EXPECT_EQ(status.failures, 0U);

  agent_->Stop();
  EXPECT_FALSE(PollNothing());  // times out, request and retry
  ASSERT_EQ(AwaitLog("Communication with SNMP server failed", 1), 1U);
  EXPECT_NE(log_.Find("Communication with SNMP server failed").at(0)["error"].get<std::string>().find(
                "cannot read from SNMP server\nTimeout"),
            std::string::npos);
  status = StatusWhen([](const PollSnapshot& s) { return s.failures == 1; });
  EXPECT_EQ(status.polls, 2U);
  EXPECT_NE(status.last_error.find("Timeout"), std::string::npos) << status.last_error;
  EXPECT_EQ(status.last_success, answered);
  EXPECT_EQ(status.breaker, circuitbreaker::State::kOpen);
  // Open: the next ticks are skipped without a word until the breaker's timeout has passed.
  EXPECT_FALSE(PollNothing());
  EXPECT_FALSE(PollNothing());
  EXPECT_EQ(log_.Find("Communication with SNMP server failed").size(), 1U);
  EXPECT_EQ(subscriber_.Status()->Snapshot().polls, 2U) << "a skipped tick is no poll";

  agent_->Continue();
  auto values = Poll(4s);  // past the 5 s of the open breaker: half-open, the one request goes through
  ASSERT_TRUE(values);
  EXPECT_EQ(*values->at(kSpeed).Text(), "30.0");
  EXPECT_EQ(log_.Find("Connecting to SNMP server").size(), 1U) << "UDP: the session is kept";
  status = StatusWhen([](const PollSnapshot& s) { return s.polls == 3; });
  EXPECT_EQ(status.last_success, clock_.Now());
  EXPECT_EQ(status.last_error, "");
  EXPECT_EQ(status.breaker, circuitbreaker::State::kClosed);

  stop_();
  poller_.join();
  EXPECT_EQ(subscriber_.Status()->Snapshot().stage, PollStage::kStopped);
}

TEST_F(SubscriberAgentTest, FailedPollsCostNoThreadsOrDescriptors) {
  config_.CircuitBreaker.ClosedMaxErrors = 1000;  // every tick polls
  config_.Timeout = 10ms;
  agent_->ServeSpeed("integer", "1", "string", "1.0");
  Start();
  ASSERT_TRUE(Poll());
  agent_->Stop();
  const size_t threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
  const uint64_t failures = ReadFailures();
  for (int i = 1; i <= 100; ++i) {
    clock_.Advance(1s);
    for (int wait = 0; wait < 500 && ReadFailures() < failures + i; ++wait) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(ReadFailures(), failures + i);
  }
  EXPECT_EQ(Entries("/proc/self/task"), threads);
  EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
  // The agent first works off the 200 requests it missed; meanwhile a 10 ms poll may still time out.
  agent_->Continue();
  std::optional<Values> values;
  for (int i = 0; i < 20 && !values; ++i) values = Poll(1s, 1s);
  EXPECT_TRUE(values);
}

}  // namespace
}  // namespace nav::easysnmp
