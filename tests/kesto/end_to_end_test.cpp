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
#include "libs/core/testing/temp_dir.h"
#include "navigation/train/onrsu/speed.pb.h"
#include "pkg/easysnmp/testing/agent.h"
#include "pkg/proto_helper/amqp.h"
#include "tests/support/process.h"
#include "tests/support/service.h"
#include "tests/support/subscriber.h"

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
    core::Error err = subscriber_.Open(url_);
    ASSERT_FALSE(err) << err.Text();
  }
  void TearDown() override {
    if (agent_) agent_->Continue();
    service_.reset();
    simulator_.process.reset();
    EXPECT_TRUE(subscriber_.Close());
  }

  void Start() {
    std::map<std::string, std::string> environment =
        testing::ServiceEnvironment("KESTO", "4321", dir_.Path(), testing::FreePort(), url_);
    simulator_ = testing::StartSimulator(CCU_SIMULATOR, {"--speed", "72", "--masterdata", environment["MASTERDATA_PATH"],
                                                         "--rsu", "4321", "--truth", "/dev/null"});
    ASSERT_GT(simulator_.port1, 0);
    ASSERT_GT(simulator_.port2, 0);
    started_ = std::chrono::system_clock::now();
    testing::AddAntennas(environment, simulator_);
    environment.merge(std::map<std::string, std::string>{
        {"NAVIGATION__HAL__KESTO_TCMS__ADDRESS", agent_->Address()},
        {"NAVIGATION__HAL__KESTO_TCMS__MIB_DIRECTORY", NAV_MIB_DIR},
        {"NAVIGATION__HAL__KESTO_TCMS__TIMEOUT", "100ms"},
        {"NAVIGATION__HAL__KESTO_TCMS__CIRCUITBREAKER__TIMEOUT", "2s"},
        {"NAVIGATION__STREAMS__GNSS__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__NEARSTOP__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__SPEED__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__SPEED__AMQP__ENABLED", "true"},
    });
    ASSERT_TRUE(testing::StartService(service_, NAV_BINARY, environment));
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
  testing::Subscriber subscriber_;
  testing::Simulator simulator_;
  std::unique_ptr<testing::ChildProcess> service_;
  std::chrono::system_clock::time_point started_;
  size_t seen_ = 0;
};

TEST_F(KestoEndToEndTest, TCMSSpeedToTheITEndpointAndGNSSSpeedOnBoard) {
  agent_->ServeSpeed("integer", "1", "string", "42.54");
  Start();
  EXPECT_TRUE(AwaitSpeedDocument("42.5"));

  // The GNSS speed of the antennas goes on board, each message from one antenna.
  {
    auto message = subscriber_.Next("kesto e2e", kSpeedTopic, started_);  // not one left over from an earlier run
    ASSERT_TRUE(message.ok()) << message.error().Text();
    auto speed = proto_helper::DecodeAMQPJSONToProto<qel::navigation::train::onrsu::Speed>(*message);
    ASSERT_TRUE(speed.ok()) << speed.error().Text();
    EXPECT_NEAR(speed->speed(), 72, 0.1);
    EXPECT_TRUE(speed->source() == "GNSS1" || speed->source() == "GNSS2") << speed->source();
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
