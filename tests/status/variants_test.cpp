// The status document of the two TCMS variants of a running service, fed by the CCU simulator's
// train at 72 km/h: KESTO polling Debian's snmpd (scripts/test-peers) shows the SNMP agent and both
// speeds; DAKO with the TCMS switch shows the intake's counts and what its messages carried, over an
// AMQP intermediary of the test's own (a service of another test on the shared one could take them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/hal/dako_tcms/testing/train_at_stop.h"
#include "libs/async/testing/client.h"
#include "libs/async/testing/recording_server.h"
#include "libs/core/task.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/qvamqp/connection.h"
#include "libs/qvamqp/message_builder.h"
#include "libs/qvamqp/test_broker.h"
#include "pkg/easysnmp/testing/agent.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/proto_helper/timestamp.h"
#include "tests/support/process.h"

namespace nav {
namespace {

using namespace std::chrono_literals;

constexpr char kIntakeAddress[] = "pubsub/kavo/onrsu/dakotcms/rollingstockinformation.v1";

// The value at JSON pointer `pointer` of `doc`, null where there is none (a section that does not
// run has only "running").
nlohmann::json ValueAt(const nlohmann::json& doc, const std::string& pointer) {
  const nlohmann::json::json_pointer at(pointer);
  return doc.contains(at) ? doc.at(at) : nlohmann::json(nullptr);
}

class StatusVariantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "masterdata");
    std::filesystem::create_directories(dir_ / "spool");
    rsu_ = std::to_string(300000 + getpid() % 100000);
  }
  void TearDown() override {
    if (agent_) agent_->Continue();
    service_.reset();
    simulator_.reset();
  }

  // The simulator's train and the service with the common environment and `variant`'s on top.
  void Start(const std::map<std::string, std::string>& variant) {
    simulator_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{CCU_SIMULATOR, "--port1", "0", "--port2", "0", "--rate", "10", "--speed", "72",
                                 "--masterdata", dir_ / "masterdata", "--rsu", rsu_, "--truth", "/dev/null"},
        std::map<std::string, std::string>{});
    const int port1 = testing::AnnouncedPort(*simulator_, "GNSS1"), port2 = testing::AnnouncedPort(*simulator_, "GNSS2");
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    api_port_ = testing::FreePort();
    std::map<std::string, std::string> environment{
        {"KAVO_RSU_NR", rsu_},
        {"MASTERDATA_PATH", dir_ / "masterdata"},
        {"METRICS_SPOOLDIRECTORY", dir_ / "spool"},
        {"NAVIGATION__API__PORT", std::to_string(api_port_)},
        {"NAVIGATION__HAL__CCU__GNSS1__ADDRESS", "127.0.0.1:" + std::to_string(port1)},
        {"NAVIGATION__HAL__CCU__GNSS2__ADDRESS", "127.0.0.1:" + std::to_string(port2)},
        {"NAVIGATION__STREAMS__GNSS__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__NEARSTOP__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__DOORSLOCKED__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__SPEED__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__HOSTS__AMQP__AUTHENTICATION", "ANONYMOUS"},
    };
    for (const auto& [key, value] : variant) environment[key] = value;
    service_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{NAV_BINARY}, environment);
    ASSERT_TRUE(service_->WaitForLine("QEL TMS Navigation service started.", 20s));
  }

  // The document once `ready` holds for it, or the last one after 20 s; `between` runs before each
  // look (to publish, say).
  nlohmann::json DocumentWhen(const std::function<bool(const nlohmann::json&)>& ready,
                              const std::function<void()>& between = [] {}) {
    nlohmann::json doc;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
      between();
      auto response = async::testing::Do(static_cast<uint16_t>(api_port_), "GET", "/status.json");
      if (response.ok() && response->status == 200) {
        doc = nlohmann::json::parse(response->body, nullptr, false);
        if (doc.is_object() && ready(doc)) break;
      }
      std::this_thread::sleep_for(200ms);
    }
    return doc;
  }

  core::testing::TempDir dir_{"status-variants"};
  std::string rsu_;
  int api_port_ = 0;
  async::testing::RecordingServer endpoint_;
  std::optional<easysnmp::testing::Agent> agent_;
  std::unique_ptr<testing::ChildProcess> simulator_;
  std::unique_ptr<testing::ChildProcess> service_;
};

TEST_F(StatusVariantTest, KestoShowsTheSNMPAgentAndBothSpeeds) {
  agent_ = easysnmp::testing::Agent::FromEnvironment();
  if (!agent_) GTEST_SKIP() << "NAV_TEST_SNMP_ADDRESS is not set (scripts/test-peers)";
  agent_->ServeSpeed("integer", "1", "string", "42.5");
  Start({{"KAVO_RSU_TYPE", "KESTO"},
         {"NAVIGATION__HAL__KESTO_TCMS__ADDRESS", agent_->Address()},
         {"NAVIGATION__HAL__KESTO_TCMS__MIB_DIRECTORY", NAV_MIB_DIR},
         {"NAVIGATION__HAL__KESTO_TCMS__TIMEOUT", "100ms"}});
  nlohmann::json doc = DocumentWhen([](const nlohmann::json& d) {
    return ValueAt(d, "/speed/tcms").is_object() && ValueAt(d, "/speed/gnss").is_object();
  });
  ASSERT_TRUE(doc["speed"]["tcms"].is_object() && doc["speed"]["gnss"].is_object()) << doc.dump(2);

  EXPECT_EQ(doc["service"]["variant"], "KESTO");
  EXPECT_EQ(doc["speed"]["tcms"]["speed_kmh"], 42.5);
  EXPECT_NEAR(doc["speed"]["gnss"]["speed_kmh"].get<double>(), 72, 0.5);
  for (const char* source : {"tcms", "gnss"}) EXPECT_LT(doc["speed"][source]["age_s"].get<double>(), 5.0) << source;

  nlohmann::json& snmp = doc["peers"]["snmp_agent"];
  EXPECT_EQ(snmp["running"], true);
  EXPECT_EQ(snmp["state"], "polling");
  EXPECT_EQ(snmp["breaker"], "closed");
  EXPECT_EQ(snmp["address"], agent_->Address()) << "the address as configured, without the community";
  EXPECT_GE(snmp["polls"].get<int>(), 1);
  EXPECT_EQ(snmp["failures"], 0);
  EXPECT_EQ(snmp["last_error"], "");
  EXPECT_LT(snmp["last_success_age_s"].get<double>(), 5.0);
  EXPECT_EQ(doc["peers"]["tcms_intake"]["running"], false);

  // A frozen agent shows as failing polls while the last answer ages.
  agent_->Stop();
  doc = DocumentWhen([](const nlohmann::json& d) { return ValueAt(d, "/peers/snmp_agent/failures") >= 1; });
  EXPECT_GE(doc["peers"]["snmp_agent"]["failures"].get<int>(), 1) << doc["peers"]["snmp_agent"];
  EXPECT_NE(doc["peers"]["snmp_agent"]["last_error"], "");
  EXPECT_TRUE(doc["peers"]["snmp_agent"]["last_success"].is_string());
}

using hal::dako_tcms::testing::TrainAtStop;

TEST_F(StatusVariantTest, DakoTCMSShowsTheIntakeAndWhatItsMessagesCarried) {
  qvamqp::testing::TestBroker broker;
  ASSERT_FALSE(broker.Start());
  core::TaskGroup tasks;
  core::Context ctx;
  core::CancelFunc cancel;
  std::tie(ctx, cancel) = core::WithCancel(core::Context::Background());
  qvamqp::Config config;
  config.Url = broker.URL();
  config.Authentication = "ANONYMOUS";
  auto publisher = qvamqp::NewAMQPConnection(ctx, tasks, config, panichelper::GoInGroup);
  ASSERT_TRUE(publisher.ok()) << publisher.error().Text();
  auto publish = [&](const std::string& content_type, const std::string& body) {
    auto message =
        qvamqp::NewMessageBuilder().WithTo(kIntakeAddress).WithSubject(kIntakeAddress).WithBody(body, content_type).Build();
    ASSERT_TRUE(message.ok()) << message.error().Text();
    EXPECT_FALSE((*publisher)->Send(ctx, "status probe", kIntakeAddress, *message));
  };

  Start({{"KAVO_RSU_TYPE", "DAKO"},
         {"KAVO_FEATURE_CCETHERNET", "true"},  // the TCMS switch
         // The streams of what the TCMS reports, all of them.
         {"NAVIGATION__STREAMS__DOORSLOCKED__ENABLED", "true"},
         {"NAVIGATION__STREAMS__NEARSTOP__ENABLED", "true"},
         {"NAVIGATION__STREAMS__SPEED__ENABLED", "true"},
         {"AMQP_URL", broker.URL()}});
  // A message the intake cannot decode and the train at a stop, again until the page shows both: the
  // intake's receiver may attach a moment after the start line.
  const auto measured = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  auto body = proto_helper::EncodeAMQPBody(TrainAtStop(measured));
  ASSERT_TRUE(body.ok()) << body.error().Text();
  bool rejected = false;
  nlohmann::json doc = DocumentWhen(
      [&rejected](const nlohmann::json& d) {
        rejected = ValueAt(d, "/peers/tcms_intake/rejected") >= 1;
        return rejected && ValueAt(d, "/speed/tcms").is_object() && ValueAt(d, "/doors/left/source") == "TCMS" &&
               ValueAt(d, "/near_stop/source") == "TCMS";
      },
      [&] {
        if (!rejected) publish("application/json; proto=ulp_rtm_dako_interface.DoorStates", "{}");
        publish(body->content_type, body->text);
      });

  EXPECT_EQ(doc["service"]["variant"], "DAKO TCMS");
  nlohmann::json& intake = doc["peers"]["tcms_intake"];
  EXPECT_EQ(intake["running"], true);
  EXPECT_EQ(intake["address"], kIntakeAddress);
  EXPECT_GE(intake["received"].get<int>(), 2);
  EXPECT_GE(intake["rejected"].get<int>(), 1);
  EXPECT_LT(intake["rejected"].get<int>(), intake["received"].get<int>());
  EXPECT_NE(intake["last_error"].get<std::string>().find("mismatch in proto header"), std::string::npos) << intake;
  EXPECT_LT(intake["last_message_age_s"].get<double>(), 5.0);

  EXPECT_EQ(doc["speed"]["tcms"]["speed_kmh"], 2.5);
  EXPECT_EQ(doc["doors"]["left"]["state"], "released");
  EXPECT_EQ(doc["doors"]["right"]["state"], "locked");
  EXPECT_EQ(doc["doors"]["left"]["source"], "TCMS");
  EXPECT_EQ(doc["near_stop"]["state"], "stopped");
  EXPECT_EQ(doc["peers"]["snmp_agent"]["running"], false);

  service_.reset();
  (*publisher)->Close();
  cancel();
  EXPECT_TRUE(tasks.WaitFor(10s));
}

}  // namespace
}  // namespace nav
