// The speed flow's composition: which senders are built from the configuration, what is logged, and
// the IT document the built flow PUTs to a loopback endpoint.
#include "internal/service/speed_flow.h"

#include <gtest/gtest.h>

#include "libs/async/testing/recording_server.h"
#include "libs/log/testing/captured_log.h"

namespace nav::service {
namespace {

using namespace std::chrono_literals;

// Runs BuildSpeedFlow against a loopback REST endpoint, a fixed clock and a captured log, with
// both the stream and its REST output enabled. Each test changes inputs_ before it calls Build,
// since the configuration is read there.
class SpeedFlowCompositionTest : public ::testing::Test {
 protected:
  SpeedFlowCompositionTest() {
    inputs_.config.Enabled = true;
    inputs_.config.REST.Enabled = true;
    inputs_.config.REST.Address = endpoint_.URL();
    inputs_.rest_client = std::make_shared<itclient::HTTPClient>(1s);
    inputs_.rsu_text = "1234";
    inputs_.clock = &clock_;
  }
  // Cancels before waiting, so that the sender is already told to stop when Wait is called. This
  // happens in the destructor body, while clock_ and log_ still exist: members are destroyed only
  // after it. stop_ is set in SetUp.
  ~SpeedFlowCompositionTest() override {
    stop_();
    if (parts_ && parts_->rest) parts_->rest->Wait();
  }
  // Keeps a copy in parts_, so the destructor can still reach the REST sender when a failed ASSERT
  // ends the test early.
  std::optional<streams::speed::FlowParts> Build() {
    parts_ = BuildSpeedFlow(SpeedFlowContext(ctx_, log_.Entry()), inputs_);
    return parts_;
  }

  async::testing::RecordingServer endpoint_;
  core::FakeClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};
  structlog::testing::CapturedLog log_;
  SpeedFlowInputs inputs_;
  core::Context ctx_;
  std::function<void()> stop_;
  std::optional<streams::speed::FlowParts> parts_;

 public:
  void SetUp() override { std::tie(ctx_, stop_) = core::WithCancel(core::Context::Background()); }
};

TEST_F(SpeedFlowCompositionTest, ADisabledFlowIsNotBuilt) {
  inputs_.config.Enabled = false;
  EXPECT_FALSE(Build());
  auto lines = log_.Find("Speed flow is disabled.", "warning");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0]["stream"], "speed");
  EXPECT_TRUE(log_.Find("Starting speed flow...").empty());
}

TEST_F(SpeedFlowCompositionTest, SendersThatCannotBeBuiltAreLeftOut) {
  // Undoes the constructor's REST setting, so both outputs fail, yet the flow itself is still
  // built.
  inputs_.config.REST.Enabled = false;
  inputs_.config.AMQP.Enabled = true;  // but no connection
  auto parts = Build();
  ASSERT_TRUE(parts);
  EXPECT_FALSE(parts->amqp);
  EXPECT_FALSE(parts->rest);
  EXPECT_EQ(log_.Find("Cannot initialize REST sender.", "warning").at(0)["error"],
            "sender configuration is nil or sender is disabled");
  EXPECT_EQ(log_.Find("Cannot initialize AMQP sender.", "warning").at(0)["error"], "connection cannot be nil");
}

TEST_F(SpeedFlowCompositionTest, TheBuiltFlowPutsEachTCMSSpeed) {
  auto parts = Build();
  ASSERT_TRUE(parts);
  EXPECT_EQ(log_.Find("Starting speed flow...", "info").at(0)["stream"], "speed");
  ASSERT_TRUE(parts->rest);
  // The queues are left empty because the measurement is passed straight to
  // ProcessSpeedMeasurement, without the queue-reading loop.
  streams::speed::Flow flow(SpeedFlowContext(ctx_, log_.Entry()), *parts, {});
  flow.ProcessSpeedMeasurement(
      tracing::NewEnvelope(ctx_, model::speed::Measurement{clock_.Now(), 42, model::speed::SourceSpeedometer}));
  auto requests = endpoint_.Await(1);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, "/v1/rollingstockspeedoverground");
  // The measured 42 is expected as a JSON string with one decimal, "42.0", not as a number.
  EXPECT_NE(requests[0].body.find(R"("rollingStockSpeedOverGround":"42.0")"), std::string::npos);
}

}  // namespace
}  // namespace nav::service
