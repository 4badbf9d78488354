// KESTO end to end: the running service polls Debian's snmpd (scripts/test-peers) for the TCMS speed
// and PUTs it to a loopback IT endpoint, while the CCU simulator's antennas give it the GNSS speed
// that it publishes over the real AMQP intermediary. The agent is driven through valid, invalid and
// frozen states.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "libs/async/testing/recording_server.h"
#include "libs/core/task.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/qvamqp/connection.h"
#include "navigation/train/onrsu/speed.pb.h"
#include "pkg/easysnmp/testing/agent.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/proto_helper/amqp.h"
#include "tests/support/process.h"

namespace nav {
namespace {

using namespace std::chrono_literals;

constexpr char kSpeedTopic[] = "pubsub/kavo/onrsu/qel/speed/basic";
constexpr char kSpeedPath[] = "/v1/rollingstockspeedoverground";

class KestoEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("NAV_TEST_AMQP_URL");
    agent_ = easysnmp::testing::Agent::FromEnvironment();
    if (!url || !*url || !agent_) GTEST_SKIP() << "the test peers do not run (scripts/test-peers)";
    url_ = url;
    std::filesystem::create_directories(std::filesystem::path(dir_.Path()) / "masterdata");
    std::filesystem::create_directories(std::filesystem::path(dir_.Path()) / "spool");
    std::tie(ctx_, cancel_) = core::WithCancel(core::Context::Background());
    qvamqp::Config config;
    config.Url = url_;
    config.Authentication = "ANONYMOUS";
    config.ReceiveTimeout = 5s;
    auto connection = qvamqp::NewAMQPConnection(ctx_, tasks_, config, panichelper::Go);
    ASSERT_TRUE(connection.ok()) << connection.error().Text();
    subscriber_ = *connection;
  }
  void TearDown() override {
    if (agent_) agent_->Continue();
    service_.reset();
    simulator_.reset();
    if (subscriber_) subscriber_->Close();
    if (cancel_) cancel_();
    EXPECT_TRUE(tasks_.WaitFor(10s));
  }

  void Start() {
    const std::string masterdata = (std::filesystem::path(dir_.Path()) / "masterdata").string();
    simulator_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{CCU_SIMULATOR, "--port1", "0", "--port2", "0", "--rate", "10", "--speed", "72",
                                 "--masterdata", masterdata, "--rsu", "4321", "--truth", "/dev/null"},
        std::map<std::string, std::string>{});
    const int port1 = testing::AnnouncedPort(*simulator_, "GNSS1"), port2 = testing::AnnouncedPort(*simulator_, "GNSS2");
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    started_ = std::chrono::system_clock::now();
    service_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{NAV_BINARY},
        std::map<std::string, std::string>{
            {"KAVO_RSU_TYPE", "KESTO"},
            {"KAVO_RSU_NR", "4321"},
            {"MASTERDATA_PATH", masterdata},
            {"METRICS_SPOOLDIRECTORY", (std::filesystem::path(dir_.Path()) / "spool").string()},
            {"NAVIGATION__API__PORT", std::to_string(testing::FreePort())},
            {"NAVIGATION__HAL__CCU__GNSS1__ADDRESS", "127.0.0.1:" + std::to_string(port1)},
            {"NAVIGATION__HAL__CCU__GNSS2__ADDRESS", "127.0.0.1:" + std::to_string(port2)},
            {"NAVIGATION__HAL__KESTO_TCMS__ADDRESS", agent_->Address()},
            {"NAVIGATION__HAL__KESTO_TCMS__MIB_DIRECTORY", NAV_MIB_DIR},
            {"NAVIGATION__HAL__KESTO_TCMS__TIMEOUT", "100ms"},
            {"NAVIGATION__HAL__KESTO_TCMS__CIRCUITBREAKER__TIMEOUT", "2s"},
            {"NAVIGATION__STREAMS__GNSS__REST__ADDRESS", endpoint_.URL()},
            {"NAVIGATION__STREAMS__NEARSTOP__REST__ADDRESS", endpoint_.URL()},
            {"NAVIGATION__STREAMS__SPEED__REST__ADDRESS", endpoint_.URL()},
            {"NAVIGATION__STREAMS__SPEED__AMQP__ENABLED", "true"},
            {"AMQP_URL", url_},
            {"NAVIGATION__HOSTS__AMQP__AUTHENTICATION", "ANONYMOUS"},
        });
    ASSERT_TRUE(service_->WaitForLine("QEL TMS Navigation service started.", 20s));
  }

  // Waits for a speed document whose speed text is `speed`, PUT after the `seen` documents before it.
  bool AwaitSpeedDocument(const std::string& speed, std::chrono::seconds limit = 10s) {
    const std::string wanted = "\"rollingStockSpeedOverGround\":\"" + speed + "\"";
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      const auto requests = endpoint_.Requests();
      for (size_t i = seen_; i < requests.size(); ++i) {
        if (requests[i].path != kSpeedPath) continue;
        seen_ = i + 1;
        if (requests[i].body.find(wanted) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::optional<easysnmp::testing::Agent> agent_;
  std::string url_;
  core::testing::TempDir dir_{"kesto-e2e"};
  async::testing::RecordingServer endpoint_;
  core::TaskGroup tasks_;
  core::Context ctx_;
  std::function<void()> cancel_;
  std::shared_ptr<qvamqp::Connection> subscriber_;
  std::unique_ptr<testing::ChildProcess> simulator_, service_;
  std::chrono::system_clock::time_point started_;
  size_t seen_ = 0;
};

TEST_F(KestoEndToEndTest, TCMSSpeedToTheITEndpointAndGNSSSpeedOnBoard) {
  agent_->ServeSpeed("integer", "1", "string", "42.54");
  Start();
  EXPECT_TRUE(AwaitSpeedDocument("42.5"));

  // The GNSS speed of the antennas goes on board, each message from one antenna.
  for (;;) {
    auto message = subscriber_->Receive(ctx_, "kesto e2e", kSpeedTopic);
    ASSERT_TRUE(message.ok()) << message.error().Text();
    EXPECT_FALSE(subscriber_->AcceptMessage(ctx_, "kesto e2e", *message));
    if (message->creation_time().milliseconds() <
        std::chrono::duration_cast<std::chrono::milliseconds>(started_.time_since_epoch()).count()) {
      continue;  // left over from an earlier run on the same broker
    }
    auto speed = proto_helper::DecodeAMQPJSONToProto<qel::navigation::train::onrsu::Speed>(*message);
    ASSERT_TRUE(speed.ok()) << speed.error().Text();
    EXPECT_NEAR(speed->speed(), 72, 0.1);
    EXPECT_TRUE(speed->source() == "GNSS1" || speed->source() == "GNSS2") << speed->source();
    break;
  }

  agent_->ServeSpeed("integer", "0", "string", "50.0");
  EXPECT_TRUE(service_->WaitForLine("Speed value marked as invalid, ignoring.", 10s));
  agent_->ServeSpeed("integer", "1", "string", "NaN");
  EXPECT_TRUE(service_->WaitForLine("Failed to parse speed value, ignoring.", 10s));
  agent_->ServeSpeed("integer", "1", "string", "61");
  EXPECT_TRUE(AwaitSpeedDocument("61.0"));

  // A frozen agent times out and opens the breaker; once it answers again the documents resume.
  agent_->Stop();
  EXPECT_TRUE(service_->WaitForLine("Communication with SNMP server failed", 10s));
  agent_->ServeSpeed("integer", "1", "string", "7.25");
  agent_->Continue();
  EXPECT_TRUE(AwaitSpeedDocument("7.2"));

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(20s), 0);
}

}  // namespace
}  // namespace nav
