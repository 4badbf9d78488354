// Starting the KESTO TCMS client: disabled, and a MIB directory without the vendor module (the
// client ends after one error line and never polls).
#include "internal/hal/kesto_tcms/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "libs/core/testing/temp_dir.h"
#include "libs/log/testing/captured_log.h"

namespace nav::hal::kesto_tcms {
namespace {

using namespace std::chrono_literals;

class KestoClientTest : public ::testing::Test {
 protected:
  KestoClientTest() {
    config_.Enabled = true;
    config_.Address = "127.0.0.1:1161";
    config_.Interval = 1s;
    config_.Timeout = 100ms;
  }
  ~KestoClientTest() override { stop_(); }

  structlog::testing::CapturedLog log_;
  core::Context ctx_;
  std::function<void()> stop_;
  easysnmp::Config config_;
  core::FakeClock clock_;
  model::speed::MeasurementQueue queue_ = core::MakeChannel<model::speed::MeasurementEnvelope>(20);

 public:
  void SetUp() override { std::tie(ctx_, stop_) = core::WithCancel(log_.Context()); }
};

TEST_F(KestoClientTest, DisabledStartsNothing) {
  config_.Enabled = false;
  EXPECT_EQ(StartClient(ctx_, config_, queue_, clock_), nullptr) << "no status: nothing polls";
  auto lines = log_.Find("KESTO TCMS client is disabled.", "info");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0]["hal"], "kesto_tcms");
  EXPECT_TRUE(log_.Find("Starting KESTO TCMS client.").empty());
}

TEST_F(KestoClientTest, AMIBDirectoryWithoutTheModuleEndsTheClient) {
  core::testing::TempDir mibs;
  config_.MIBDirectory = mibs.Path();
  const auto status = StartClient(ctx_, config_, queue_, clock_);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(log_.Find("Starting KESTO TCMS client.", "info").size(), 1U);
  const std::string expected = "Cannot start KESTO TCMS client, canot load OIDs from " + mibs.Path() +
                               ", cannot find module STADLER-IM-MIB in " + mibs.Path();
  for (int i = 0; i < 500 && log_.Find(expected).empty(); ++i) std::this_thread::sleep_for(10ms);
  auto lines = log_.Find(expected, "error");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0]["hal"], "kesto_tcms");
  EXPECT_EQ(clock_.Tickers(), 0U) << "never polls";
  // The status tells the page why: it stopped before the first poll.
  const easysnmp::PollSnapshot stopped = status->Snapshot();
  EXPECT_EQ(stopped.stage, easysnmp::PollStage::kStopped);
  EXPECT_EQ(stopped.address, "127.0.0.1:1161");
  EXPECT_EQ("Cannot start KESTO TCMS client, " + stopped.last_error, expected);
  EXPECT_EQ(stopped.polls, 0U);
}

}  // namespace
}  // namespace nav::hal::kesto_tcms
