// DAKO TCMS end to end: the running service with the TCMS switch on, the TCMS stand-in publishing
// RollingStockInformation through a real AMQP intermediary of the test's own, and what comes out of
// it: the doors-locked and near-stop messages on that intermediary, the doors, near-stop and speed
// documents at a loopback IT endpoint, and the position of the CCU simulator's train at the position
// endpoint over loopback HTTP.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "libs/async/testing/client.h"
#include "libs/async/testing/recording_server.h"
#include "libs/core/task.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/qvamqp/connection.h"
#include "libs/qvamqp/message_builder.h"
#include "libs/qvamqp/test_broker.h"
#include "navigation/train/onrsu/doorslocked.pb.h"
#include "navigation/train/onrsu/nearstop.pb.h"
#include "pkg/proto_helper/amqp.h"
#include "tests/support/process.h"
#include "tests/support/subscriber.h"

namespace nav {
namespace {

using namespace std::chrono_literals;
namespace onrsu = qel::navigation::train::onrsu;

constexpr char kTCMSAddress[] = "pubsub/kavo/onrsu/dakotcms/rollingstockinformation.v1";
constexpr char kDoorsTopic[] = "pubsub/kavo/onrsu/qel/retro1/doorslocked";
constexpr char kNearStopTopic[] = "pubsub/kavo/onrsu/qel/retro1/nearstop";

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

// RFC 3339 in UTC with milliseconds, as the simulator's truth and the IT documents write times.
std::string MillisecondText(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(time);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(ms));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>((ms.time_since_epoch() % 1s).count()));
  return text;
}

std::string ProtoTimeText(const google::protobuf::Timestamp& time) {
  return MillisecondText(std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(time.seconds()) +
                                                                      std::chrono::nanoseconds(time.nanos()))});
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
    auto connection = testing::OpenSubscriber(ctx_, tasks_, url_);
    ASSERT_TRUE(connection.ok()) << connection.error().Text();
    amqp_ = *connection;
  }
  void TearDown() override {
    service_.reset();
    simulator_.reset();
    if (amqp_) amqp_->Close();
    if (cancel_) cancel_();
    EXPECT_TRUE(tasks_.WaitFor(10s));
  }

  // Starts the DAKO service with the TCMS switch on, `extra` added to its environment, and waits
  // until its API answers.
  void StartService(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> environment{
        {"KAVO_RSU_TYPE", "DAKO"},
        {"KAVO_FEATURE_CCETHERNET", "true"},  // the TCMS switch
        {"KAVO_RSU_NR", rsu_},
        {"MASTERDATA_PATH", dir_ / "masterdata"},
        {"METRICS_SPOOLDIRECTORY", dir_ / "spool"},
        {"NAVIGATION__API__PORT", std::to_string(api_port_)},
        {"AMQP_URL", url_},
        {"NAVIGATION__HOSTS__AMQP__AUTHENTICATION", "ANONYMOUS"},
    };
    environment.insert(extra.begin(), extra.end());
    service_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{NAV_BINARY}, environment);
    ASSERT_TRUE(service_->WaitForLine("QEL TMS Navigation service started.", 20s));
    EXPECT_TRUE(service_->WaitForLine("Starting DAKO TCMS HAL...", 1s));
    // The server may accept a moment after the start line.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !async::testing::Do(static_cast<uint16_t>(api_port_), "GET", "/livez").ok();) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the API does not answer";
      std::this_thread::sleep_for(20ms);
    }
  }

  async::testing::Response Get(const std::string& target) {
    auto response = async::testing::Do(static_cast<uint16_t>(api_port_), "GET", target);
    EXPECT_TRUE(response.ok()) << response.error().Text();
    return response.ok() ? *response : async::testing::Response{};
  }

  // The next message on `topic` of the intermediary, accepted.
  core::Result<qvamqp::Message> NextOn(const std::string& topic) {
    auto message = amqp_->Receive(ctx_, "tcms e2e " + topic, topic);
    if (message.ok()) {
      EXPECT_FALSE(amqp_->AcceptMessage(ctx_, "tcms e2e " + topic, *message));
    }
    return message;
  }

  qvamqp::testing::TestBroker broker_;  // of its own: no other service takes the TCMS messages
  std::string url_;
  core::testing::TempDir dir_{"dako-tcms-e2e"};
  std::string rsu_;
  int api_port_ = testing::FreePort();
  core::TaskGroup tasks_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  std::shared_ptr<qvamqp::Connection> amqp_;  // publishes and subscribes as the test
  std::unique_ptr<testing::ChildProcess> simulator_;
  std::unique_ptr<testing::ChildProcess> service_;
};

TEST_F(DAKOTCMSEndToEndTest, PositionEndpointServesTheTrainsCentre) {
  const int port1 = testing::FreePort(), port2 = testing::FreePort();
  // The simulator writes the masterdata the service reads at start; its fixes begin a moment later.
  simulator_ = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{CCU_SIMULATOR, "--port1", std::to_string(port1), "--port2", std::to_string(port2),
                               "--rate", "10", "--speed", "40", "--masterdata", dir_ / "masterdata", "--rsu", rsu_,
                               "--truth", dir_ / "truth", "--count", "1"},
      std::map<std::string, std::string>{});
  ASSERT_EQ(simulator_->Wait(10s), 0);
  std::filesystem::remove(dir_ / "truth");

  StartService({{"NAVIGATION__HAL__CCU__GNSS1__ADDRESS", "127.0.0.1:" + std::to_string(port1)},
                {"NAVIGATION__HAL__CCU__GNSS2__ADDRESS", "127.0.0.1:" + std::to_string(port2)}});
  EXPECT_TRUE(service_->WaitForLine("Registering DAKO TCMS HAL HTTP handler for GPS Position", 1s));

  // No antenna state yet: 500, and the request counts.
  uint32_t requests = 0;
  auto first = Get("/cc/v1/position");
  ++requests;
  EXPECT_EQ(first.status, 500);
  EXPECT_EQ(first.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(first.body, "");

  // Now the train moves.
  simulator_ = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{CCU_SIMULATOR, "--port1", std::to_string(port1), "--port2", std::to_string(port2),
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

  // The doors-locked flow does not run in this service: the intake leaves that branch out rather
  // than stall on a queue nobody reads.
  ASSERT_TRUE(service_->WaitForLine("TCMS measurements of this kind are not queued: nothing reads them.", 1s));
  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(10s), 0);
}

// The train through one stop as the TCMS reports it, and what the doors-locked, near-stop and
// speed flows make of it.
TEST_F(DAKOTCMSEndToEndTest, TCMSMessagesReachTheFlowsOutputs) {
  async::testing::RecordingServer it_endpoint;
  StartService({
      {"DISABLE_CCUCLIENT", "true"},
      {"NAVIGATION__STREAMS__DOORSLOCKED__ENABLED", "true"},
      {"NAVIGATION__STREAMS__DOORSLOCKED__AMQP__ENABLED", "true"},
      {"NAVIGATION__STREAMS__DOORSLOCKED__REST__ADDRESS", it_endpoint.URL()},
      {"NAVIGATION__STREAMS__NEARSTOP__ENABLED", "true"},
      {"NAVIGATION__STREAMS__NEARSTOP__AMQP__ENABLED", "true"},
      {"NAVIGATION__STREAMS__NEARSTOP__REST__ADDRESS", it_endpoint.URL()},
      {"NAVIGATION__STREAMS__SPEED__ENABLED", "true"},
      {"NAVIGATION__STREAMS__SPEED__REST__ENABLED", "true"},
      {"NAVIGATION__STREAMS__SPEED__REST__ADDRESS", it_endpoint.URL()},
      {"NAVIGATION__STREAMS__GNSS__REST__ADDRESS", it_endpoint.URL()},
  });
  const auto metrics_before = Get("/metrics").body;

  // Cruising, braking near the stop, standing with the left doors and then both released, and the
  // doors locked again before departure; a fix every 100 ms from now on.
  struct Fix {
    double speed;
    bool left, right, near_stop;
  } const fixes[] = {
      {40, false, false, false}, {3, false, false, true}, {0, true, false, true},
      {0, true, true, true},     {0, false, false, true},
  };
  std::vector<std::string> times;
  {
    std::ofstream truth(dir_ / "truth");
    const auto start = std::chrono::system_clock::now();
    for (size_t i = 0; i < std::size(fixes); ++i) {
      times.push_back(MillisecondText(start + i * 100ms));
      truth << nlohmann::json{{"time", times.back()},
                              {"speed", fixes[i].speed},
                              {"doorsLeftReleased", fixes[i].left},
                              {"doorsRightReleased", fixes[i].right},
                              {"nearStop", fixes[i].near_stop}}
                   .dump()
            << '\n';
    }
  }
  testing::ChildProcess standin({TCMS_STANDIN, "--url", url_, "--truth", dir_ / "truth"}, {});
  EXPECT_EQ(standin.Wait(20s), 0);

  // On board, each change of the doors: both locked, the left released, both, both locked again.
  // Each as "<left locked> <right locked> <time of measurement>".
  std::vector<std::string> doors;
  for (int i = 0; i < 4; ++i) {
    auto message = NextOn(kDoorsTopic);
    ASSERT_TRUE(message.ok()) << message.error().Text();
    EXPECT_EQ(message->subject(), "doorslocked.v1.0.0");
    auto decoded = proto_helper::DecodeAMQPJSONToProto<onrsu::Doorslocked>(*message);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    EXPECT_EQ(decoded->side1().source(), "TCMS");
    doors.push_back(qel::common::Tristate_Name(decoded->side1().locked()) + " " +
                    qel::common::Tristate_Name(decoded->side2().locked()) + " " +
                    ProtoTimeText(decoded->side1().common().timeofmeasurement()));
  }
  EXPECT_EQ(doors, (std::vector<std::string>{"TRUE TRUE " + times[0], "FALSE TRUE " + times[2],
                                             "FALSE FALSE " + times[3], "TRUE TRUE " + times[4]}));

  // On board, each change of the stop: rolling, then near the stop.
  std::vector<std::string> stops;
  for (int i = 0; i < 2; ++i) {
    auto message = NextOn(kNearStopTopic);
    ASSERT_TRUE(message.ok()) << message.error().Text();
    EXPECT_EQ(message->subject(), "nearstop.v1.0.0");
    auto decoded = proto_helper::DecodeAMQPJSONToProto<onrsu::Nearstop>(*message);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    EXPECT_EQ(decoded->source(), "TCMS");
    stops.push_back(qel::common::Tristate_Name(decoded->stopped()) + " " +
                    ProtoTimeText(decoded->common().timeofmeasurement()));
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"FALSE " + times[0], "TRUE " + times[1]}));

  // To the IT endpoint, every fix: the doors of both sides, the stop twice (from the TCMS's flag and
  // from its speed, which agree here) and the speed.
  const auto requests = it_endpoint.Await(5 + 2 * 5 + 5, 10s);
  std::map<std::string, std::vector<std::string>> door_values, stop_values;  // by time of measurement
  std::vector<std::string> speeds;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "PUT");
    const auto document = nlohmann::json::parse(request.body, nullptr, false);
    ASSERT_TRUE(document.is_object()) << request.body;
    EXPECT_EQ(document["TSB-Header"]["rollingStockNumber"], rsu_) << request.body;
    if (request.path == "/v1/rollingstockspeedoverground") {
      speeds.push_back(document["SpeedOverGroundValues"]["rollingStockSpeedOverGround"]);
      continue;
    }
    ASSERT_EQ(request.path, "/v1/statedetermination");
    for (const auto& value : document["StateDeterminationValues"]) {
      EXPECT_EQ(value["source"], "TCMS") << request.body;
      EXPECT_EQ(value["validity"], true) << request.body;
      auto& values = value["name"] == "NearStop" ? stop_values : door_values;
      values[value["stateTime"]].push_back(value["name"].get<std::string>() + " " + value["value"].get<std::string>());
    }
  }
  for (auto* values : {&door_values, &stop_values}) {
    for (auto& [time, list] : *values) std::sort(list.begin(), list.end());
  }
  using Values = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(door_values, (Values{{times[0], {"DoorLeft Locked", "DoorRight Locked"}},
                                 {times[1], {"DoorLeft Locked", "DoorRight Locked"}},
                                 {times[2], {"DoorLeft Unlocked", "DoorRight Locked"}},
                                 {times[3], {"DoorLeft Unlocked", "DoorRight Unlocked"}},
                                 {times[4], {"DoorLeft Locked", "DoorRight Locked"}}}));
  EXPECT_EQ(stop_values, (Values{{times[0], {"NearStop Rolling", "NearStop Rolling"}},
                                 {times[1], {"NearStop Stopped", "NearStop Stopped"}},
                                 {times[2], {"NearStop Stopped", "NearStop Stopped"}},
                                 {times[3], {"NearStop Stopped", "NearStop Stopped"}},
                                 {times[4], {"NearStop Stopped", "NearStop Stopped"}}}));
  EXPECT_EQ(speeds, (std::vector<std::string>{"40.0", "3.0", "0.0", "0.0", "0.0"}));

  // A message of another type is logged and accepted; the stand-in's were all handled.
  auto wrong = qvamqp::NewMessageBuilder()
                   .WithTo(kTCMSAddress)
                   .WithSubject(kTCMSAddress)
                   .WithBody("{}", "application/json; proto=ulp_rtm_dako_interface.DoorStates")
                   .Build();
  ASSERT_TRUE(wrong.ok());
  ASSERT_FALSE(amqp_->Send(ctx_, "e2e tcms", kTCMSAddress, *wrong));
  ASSERT_TRUE(service_->WaitForLine("mismatch in proto header", 10s));
  // The acceptance of a message is counted once its handling ends, which may be after its log line.
  auto all_counted = [&] {
    const auto now = Get("/metrics").body;
    return ReceivedTotal(now, "handle", "ok") >= ReceivedTotal(metrics_before, "handle", "ok") + 5 &&
           ReceivedTotal(now, "accept", "ok") >= ReceivedTotal(metrics_before, "accept", "ok") + 6 &&
           ReceivedTotal(now, "handle", "nok") >= ReceivedTotal(metrics_before, "handle", "nok") + 1;
  };
  for (auto until = std::chrono::steady_clock::now() + 10s; !all_counted();) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the stand-in's messages were not all counted";
    std::this_thread::sleep_for(50ms);
  }

  // Every branch has its reader here: none is left out.
  for (const auto& line : service_->Lines()) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    EXPECT_NE(json.value("message", ""), "TCMS measurements of this kind are not queued: nothing reads them.") << line;
    EXPECT_NE(json.value("message", ""), "Cannot start DAKO TCMS HAL: there is no AMQP connection.") << line;
  }
  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(10s), 0);
}

}  // namespace
}  // namespace nav
