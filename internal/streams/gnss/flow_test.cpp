// The GNSS flow as a task: measurements in, antenna states handed over, IT documents PUT to a
// loopback endpoint every interval of an injected clock.
#include "internal/streams/gnss/flow.h"

#include <gtest/gtest.h>

#include <thread>

#include "libs/async/testing/recording_server.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/log/testing/captured_log.h"
#include "pkg/env/scoped_env.h"
#include "pkg/logging/logging.h"

namespace nav::streams::gnss {
namespace {

using namespace std::chrono_literals;
using model::gnss::Measurement;

Measurement FixAt(model::gnss::Antenna antenna, core::TimePoint time) {
  Measurement m;
  m.TimeOfMeasurement = time;
  m.Antenna = antenna;
  m.Position = {52, 5, 1};
  m.HeadingSpeed = {90, 50};
  m.Quality = {1.4, 0.8, 1.15, 10, model::gnss::nmea::FixType3D, model::gnss::nmea::FixQualityGPS};
  return m;
}

class FlowTest : public ::testing::Test {
 protected:
  FlowTest() {
    env_.Set("KAVO_RSU_NR", "1234");
    config_.Enabled = true;
    config_.REST.Enabled = true;
    config_.REST.Address = endpoint_.URL();
    config_.REST.Interval = 3s;
    config_.REST.CircuitBreaker = {30s, 0s, 1, 1};
  }
  ~FlowTest() override {
    stop_();
    if (flow_.joinable()) flow_.join();
  }

  void Start() {
    flow_ = std::thread([this] {
      GNSSFlow(ctx_, config_, masterdata_dir_.Path(), ccu_, nearstop_, antenna_states_,
               std::make_shared<itclient::HTTPClient>(1s), nullptr, FlowOptions{&clock_});
    });
  }

  void Measure(const Measurement& m) { ASSERT_FALSE(ccu_->Send(ctx_, tracing::NewEnvelope(ctx_, m))); }

  env::ScopedEnv env_;
  // No masterdata: neither antenna has a record, so positions stay at the antennas.
  core::testing::TempDir masterdata_dir_{"gnss-flow-test"};
  async::testing::RecordingServer endpoint_;
  core::FakeClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};
  structlog::testing::CapturedLog log_;
  core::Context root_ = logging::ContextWithLogger(core::Context::Background(), log_.Entry());
  core::Context ctx_;
  std::function<void()> stop_;
  config::ValidatingStreamConfig config_;
  MeasurementQueue ccu_ = core::MakeChannel<tracing::Envelope<Measurement>>(20);
  NearStopQueue nearstop_ = core::MakeChannel<tracing::Envelope<model::nearstop::Measurement>>(100);
  AntennaStateQueue antenna_states_ = core::MakeChannel<tracing::Envelope<AntennaState>>(20);
  std::thread flow_;

 public:
  void SetUp() override { std::tie(ctx_, stop_) = core::WithCancel(root_); }
};

TEST_F(FlowTest, DisabledFlowReadsNothing) {
  config_.Enabled = false;
  Start();
  flow_.join();
  EXPECT_EQ(log_.Find("GNSS flow is disabled.", "warning").size(), 1U);
  Measure(FixAt(model::gnss::AntennaGNSS1, clock_.Now()));
  EXPECT_EQ(ccu_->Size(), 1U);
}

TEST_F(FlowTest, HandsOverStatesAndPutsEveryInterval) {
  Start();
  const auto time = clock_.Now() - 1s;
  Measure(FixAt(model::gnss::AntennaGNSS1, time));
  auto handed = antenna_states_->RecvFor(ctx_, 5s);
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->Open(ctx_).second.GetAntenna(), model::gnss::AntennaGNSS1);
  Measure(FixAt(model::gnss::AntennaGNSS2, time));
  ASSERT_TRUE(antenna_states_->RecvFor(ctx_, 5s));  // the best reliable state, GNSS1's again

  // A measurement of no antenna changes nothing and hands nothing over.
  Measure(FixAt(model::gnss::AntennaUnknown, time));
  EXPECT_FALSE(antenna_states_->RecvFor(ctx_, 100ms));

  // The documents go out one interval after the first measurement, one per antenna, and again
  // every interval with the same state.
  for (int i = 0; i < 100 && clock_.Tickers() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(clock_.Tickers(), 1U);
  clock_.Advance(2s);
  EXPECT_TRUE(endpoint_.Await(1, 200ms).empty());
  clock_.Advance(1s);
  auto requests = endpoint_.Await(2);
  ASSERT_EQ(requests.size(), 2U);
  clock_.Advance(3s);
  requests = endpoint_.Await(4);
  ASSERT_EQ(requests.size(), 4U);
  std::set<std::string> sources;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/v1/gnssdata");
    EXPECT_EQ(request.body.rfind("{\"TSB-Header\":{\"rollingStockNumber\":\"1234\"", 0), 0U) << request.body;
    sources.insert(request.body.substr(request.body.find("\"source\":")));
  }
  EXPECT_EQ(sources, (std::set<std::string>{R"("source":"GNSS1"}}})", R"("source":"GNSS2"}}})"}));

  EXPECT_EQ(log_.Find("Cannot initialize AMQP sender.", "warning").size(), 1U);
  EXPECT_TRUE(log_.Find("Cannot initialize IT REST sender.").empty());
  EXPECT_EQ(log_.Find("Starting GNSS flow...", "info").at(0)["stream"], "gnss");
}

TEST_F(FlowTest, TheLatestNearStopMeasurementGovernsTheHeading) {
  config_.ValidationEnabled = true;
  Start();
  auto near_stop = [&](bool stopped) {
    model::nearstop::Measurement m;
    m.Stopped = {stopped, true};
    m.Validity = true;
    ASSERT_FALSE(nearstop_->Send(ctx_, tracing::NewEnvelope(ctx_, m)));
    // Once taken, it is applied before any measurement queued after it.
    for (int i = 0; i < 500 && nearstop_->Size() > 0; ++i) std::this_thread::sleep_for(10ms);
  };
  auto heading_codes = [&](core::TimePoint time) {
    Measure(FixAt(model::gnss::AntennaGNSS1, time));
    auto handed = antenna_states_->RecvFor(ctx_, 5s);
    EXPECT_TRUE(handed);
    return handed ? handed->Open(ctx_).second.GetHeadingValidationResult().Errors : std::vector<std::string>{"none"};
  };
  // The validation judges the age of a measurement on the system clock.
  const auto time = std::chrono::system_clock::now() - 2s;
  near_stop(true);
  heading_codes(time);  // an antenna's first measurement has no heading history
  EXPECT_EQ(heading_codes(time + 100ms), std::vector<std::string>{"stopped (nearstop)"});
  EXPECT_EQ(heading_codes(time + 200ms), std::vector<std::string>{"stopped (nearstop)"});
  near_stop(false);
  EXPECT_EQ(heading_codes(time + 300ms), std::vector<std::string>{});
}

TEST_F(FlowTest, AFullHandOverQueueDoesNotHoldTheFlowAtShutdown) {
  antenna_states_ = core::MakeChannel<tracing::Envelope<AntennaState>>(1);  // nobody reads it
  Start();
  Measure(FixAt(model::gnss::AntennaGNSS1, clock_.Now() - 1s));
  Measure(FixAt(model::gnss::AntennaGNSS1, clock_.Now() - 900ms));
  for (int i = 0; i < 500 && ccu_->Size() > 0; ++i) std::this_thread::sleep_for(10ms);
  stop_();
  flow_.join();  // returns: the waiting hand-over gave up with the stop signal
  EXPECT_EQ(antenna_states_->Size(), 1U);
}

TEST_F(FlowTest, SendersThatCannotBeBuiltAreLeftOut) {
  config_.REST.Interval = 0s;
  antenna_states_ = nullptr;
  Start();
  Measure(FixAt(model::gnss::AntennaGNSS1, clock_.Now()));
  Measure(FixAt(model::gnss::AntennaGNSS2, clock_.Now()));
  for (int i = 0; i < 500 && ccu_->Size() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ccu_->Size(), 0U);  // still read without an antenna-state queue or any sender
  auto rest = log_.Find("Cannot initialize IT REST sender.", "warning");
  ASSERT_EQ(rest.size(), 1U);
  EXPECT_EQ(rest[0]["error"], "interval cannot be zero");
  EXPECT_EQ(log_.Find("Cannot initialize AMQP sender.", "warning").at(0)["error"],
            "sender configuration is nil or sender is disabled");
}

}  // namespace
}  // namespace nav::streams::gnss
