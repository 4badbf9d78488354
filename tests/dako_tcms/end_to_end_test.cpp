// DAKO TCMS end to end: the running service with the TCMS switch on, the CCU simulator's train, the
// TCMS stand-in publishing RollingStockInformation through a real AMQP intermediary of the test's
// own, and the position endpoint read over loopback HTTP.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "libs/async/testing/client.h"
#include "libs/core/task.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/qvamqp/connection.h"
#include "libs/qvamqp/message_builder.h"
#include "libs/qvamqp/test_broker.h"
#include "pkg/panichelper/panichelper.h"
#include "tests/support/process.h"

namespace nav {
namespace {

using namespace std::chrono_literals;

constexpr char kTCMSAddress[] = "pubsub/kavo/onrsu/dakotcms/rollingstockinformation.v1";

// The sum of the counter receiver_amqp_received_total of the TCMS receiver for `operation` and
// `status`, from the service's Prometheus text.
double ReceivedTotal(const std::string& metrics, const std::string& operation, const std::string& status) {
  double total = 0;
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("receiver_amqp_received_total{", 0) != 0) continue;
    if (line.find("receiver=\"dako_tcms_hal\"") == std::string::npos ||
        line.find("operation=\"" + operation + "\"") == std::string::npos ||
        line.find("status=\"" + status + "\"") == std::string::npos) {
      continue;
    }
    total += std::stod(line.substr(line.rfind(' ') + 1));
  }
  return total;
}

// Decimal degrees of a GPSCoordinate JSON object (absent fields are zero).
double Degrees(const nlohmann::json& coordinate) {
  const double magnitude = std::abs(coordinate.value("Degrees", 0)) + coordinate.value("Minutes", 0) / 60.0 +
                           coordinate.value("Seconds", 0) / 3600.0 + coordinate.value("Seconds100", 0) / 360000.0;
  return coordinate.value("Degrees", 0) < 0 ? -magnitude : magnitude;
}

class DAKOTCMSEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(broker_.Start());
    url_ = broker_.URL();
    std::filesystem::create_directories(dir_ / "masterdata");
    std::filesystem::create_directories(dir_ / "spool");
    rsu_ = std::to_string(200000 + getpid() % 100000);
    std::tie(ctx_, cancel_) = core::WithCancel(core::Context::Background());
    qvamqp::Config config;
    config.Url = url_;
    config.Authentication = "ANONYMOUS";
    auto connection = qvamqp::NewAMQPConnection(ctx_, tasks_, config, panichelper::Go);
    ASSERT_TRUE(connection.ok()) << connection.error().Text();
    publisher_ = *connection;
  }
  void TearDown() override {
    service_.reset();
    simulator_.reset();
    if (publisher_) publisher_->Close();
    if (cancel_) cancel_();
    EXPECT_TRUE(tasks_.WaitFor(10s));
  }

  async::testing::Response Get(const std::string& target) {
    auto response = async::testing::Do(static_cast<uint16_t>(api_port_), "GET", target);
    EXPECT_TRUE(response.ok()) << response.error().Text();
    return response.ok() ? *response : async::testing::Response{};
  }

  qvamqp::testing::TestBroker broker_;  // of its own: no other service takes the TCMS messages
  std::string url_;
  core::testing::TempDir dir_{"dako-tcms-e2e"};
  std::string rsu_;
  int api_port_ = testing::FreePort();
  int port1_ = testing::FreePort(), port2_ = testing::FreePort();
  core::TaskGroup tasks_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  std::shared_ptr<qvamqp::Connection> publisher_;
  std::unique_ptr<testing::ChildProcess> simulator_;
  std::unique_ptr<testing::ChildProcess> service_;
};

TEST_F(DAKOTCMSEndToEndTest, PositionEndpointAndIntake) {
  // The simulator writes the masterdata the service reads at start; its fixes begin a moment later.
  simulator_ = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{CCU_SIMULATOR, "--port1", std::to_string(port1_), "--port2", std::to_string(port2_),
                               "--rate", "10", "--speed", "40", "--masterdata", dir_ / "masterdata", "--rsu", rsu_,
                               "--truth", dir_ / "truth", "--count", "1"},
      std::map<std::string, std::string>{});
  ASSERT_EQ(simulator_->Wait(10s), 0);
  std::filesystem::remove(dir_ / "truth");

  service_ = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{NAV_BINARY},
      std::map<std::string, std::string>{
          {"KAVO_RSU_TYPE", "DAKO"},
          {"KAVO_FEATURE_CCETHERNET", "true"},  // the TCMS switch
          {"KAVO_RSU_NR", rsu_},
          {"MASTERDATA_PATH", dir_ / "masterdata"},
          {"METRICS_SPOOLDIRECTORY", dir_ / "spool"},
          {"NAVIGATION__API__PORT", std::to_string(api_port_)},
          {"NAVIGATION__HAL__CCU__GNSS1__ADDRESS", "127.0.0.1:" + std::to_string(port1_)},
          {"NAVIGATION__HAL__CCU__GNSS2__ADDRESS", "127.0.0.1:" + std::to_string(port2_)},
          {"AMQP_URL", url_},
          {"NAVIGATION__HOSTS__AMQP__AUTHENTICATION", "ANONYMOUS"},
      });
  ASSERT_TRUE(service_->WaitForLine("QEL TMS Navigation service started.", 20s));
  EXPECT_TRUE(service_->WaitForLine("Starting DAKO TCMS HAL...", 1s));
  EXPECT_TRUE(service_->WaitForLine("Registering DAKO TCMS HAL HTTP handler for GPS Position", 1s));

  // The server may accept a moment after the start line.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !async::testing::Do(static_cast<uint16_t>(api_port_), "GET", "/livez").ok();) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the API does not answer";
    std::this_thread::sleep_for(20ms);
  }

  // No antenna state yet: 500, and the request counts.
  uint32_t requests = 0;
  auto first = Get("/cc/v1/position");
  ++requests;
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(first.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(first.body, "");

  // Now the train moves.
  simulator_ = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{CCU_SIMULATOR, "--port1", std::to_string(port1_), "--port2", std::to_string(port2_),
                               "--rate", "10", "--speed", "40", "--rsu", rsu_, "--truth", dir_ / "truth"},
      std::map<std::string, std::string>{});
  async::testing::Response position;
  for (auto until = std::chrono::steady_clock::now() + 20s; position.status != 200;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "no position";
    std::this_thread::sleep_for(50ms);
    position = Get("/cc/v1/position");
    ++requests;
  }
  EXPECT_EQ(position.header.Get("Content-Type"), "application/json");
  const auto info = nlohmann::json::parse(position.body);
  EXPECT_EQ(info["header"]["BerichtID"], "position_info");
  EXPECT_EQ(std::to_string(info["header"]["TrainsetNumber"].get<uint32_t>()), rsu_);
  EXPECT_EQ(info["header"]["protocolVersion"], "1.0.0");
  EXPECT_EQ(info["header"]["SequenceNumber"], requests);

  // The position is the simulator's true centre at that time, to a few hundredths of a second of arc.
  const std::string time = info["header"]["DateAndTime"];
  nlohmann::json truth;
  for (auto until = std::chrono::steady_clock::now() + 5s; truth.is_null() && std::chrono::steady_clock::now() < until;) {
    std::ifstream file(dir_ / "truth");
    for (std::string line; std::getline(file, line);) {
      auto fix = nlohmann::json::parse(line, nullptr, false);
      if (fix.is_object() && fix["time"] == time) truth = fix;
    }
    if (truth.is_null()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(truth.is_null()) << time;
  EXPECT_NEAR(Degrees(info["GPSCoordinates"]["Latitude"]), truth["latitude"].get<double>(), 3.0 / 360000);
  EXPECT_NEAR(Degrees(info["GPSCoordinates"]["Longitude"]), truth["longitude"].get<double>(), 3.0 / 360000);
  auto next = Get("/cc/v1/position");
  ASSERT_EQ(next.status, 200);
  EXPECT_EQ(nlohmann::json::parse(next.body)["header"]["SequenceNumber"], requests + 1);

  // The TCMS stand-in publishes five fixes of the train through the intermediary; the service takes
  // every one. A message of another type is logged and accepted.
  const auto metrics_before = Get("/metrics").body;
  simulator_.reset();
  {
    std::ofstream five(dir_ / "five");
    std::ifstream file(dir_ / "truth");
    std::string line;
    for (int i = 0; i < 5 && std::getline(file, line); ++i) five << line << '\n';
  }
  testing::ChildProcess standin({TCMS_STANDIN, "--url", url_, "--truth", dir_ / "five"}, {});
  EXPECT_EQ(standin.Wait(20s), 0);
  auto wrong = qvamqp::NewMessageBuilder()
                   .WithTo(kTCMSAddress)
                   .WithSubject(kTCMSAddress)
                   .WithBody("{}", "application/json; proto=ulp_rtm_dako_interface.DoorStates")
                   .Build();
  ASSERT_TRUE(wrong.ok());
  ASSERT_FALSE(publisher_->Send(ctx_, "e2e tcms", kTCMSAddress, *wrong));
  ASSERT_TRUE(service_->WaitForLine("mismatch in proto header", 10s));

  // The acceptance of a message is counted once its handling ends, which may be after its log line.
  auto all_counted = [&] {
    const auto now = Get("/metrics").body;
    return ReceivedTotal(now, "handle", "ok") >= ReceivedTotal(metrics_before, "handle", "ok") + 5 &&
           ReceivedTotal(now, "accept", "ok") >= ReceivedTotal(metrics_before, "accept", "ok") + 6;
  };
  for (auto until = std::chrono::steady_clock::now() + 10s; !all_counted();) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the stand-in's messages were not all handled";
    std::this_thread::sleep_for(50ms);
  }
  const auto metrics = Get("/metrics").body;
  EXPECT_GE(ReceivedTotal(metrics, "handle", "nok"), ReceivedTotal(metrics_before, "handle", "nok") + 1);
  EXPECT_GE(ReceivedTotal(metrics, "accept", "ok"), ReceivedTotal(metrics_before, "accept", "ok") + 6);

  // Nothing reads the doors-locked queue in this service: the intake leaves that branch out rather
  // than stall on it, and says so once.
  size_t not_queued = 0;
  for (const auto& line : service_->Lines()) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    EXPECT_NE(json.value("message", ""), "Cannot start DAKO TCMS HAL: there is no AMQP connection.");
    if (json.value("message", "") == "TCMS measurements of this kind are not queued: nothing reads them.") {
      EXPECT_EQ(json.value("measurements", ""), "doorslocked");
      ++not_queued;
    }
  }
  EXPECT_EQ(not_queued, 1u);

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(10s), 0);
}

}  // namespace
}  // namespace nav
