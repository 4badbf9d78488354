// GNSS end to end: the CCU simulator's two antennas feed the running service, which publishes over
// the real AMQP intermediary and PUTs to a loopback IT endpoint. Positions are checked against the
// simulator's true RSU centre; faults of the antenna streams must not stop or break the service.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "libs/async/testing/recording_server.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/qvamqp/connection.h"
#include "navigation/train/onrsu/gnss.pb.h"
#include "navigation/train/toshore/gnss_state_full.pb.h"
#include "pkg/datetimeutil/rfc3339_time.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/proto_helper/timestamp.h"
#include "tests/support/process.h"
#include "tests/support/service.h"
#include "tests/support/subscriber.h"

namespace nav {
namespace {

using namespace std::chrono_literals;
namespace onrsu = qel::navigation::train::onrsu;
namespace toshore = qel::navigation::train::toshore;

constexpr char kBasicTopic[] = "pubsub/kavo/onrsu/qel/gnss/basic";

size_t Threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

class GNSSEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("NAV_TEST_AMQP_URL");
    if (!url || !*url) GTEST_SKIP() << "NAV_TEST_AMQP_URL is not set";
    url_ = url;
    // An RSU number of its own keeps the to-shore topic apart from earlier runs on the same broker.
    rsu_ = std::to_string(100000 + getpid() % 100000);
    environment_ = testing::ServiceEnvironment("DAKO", rsu_, dir_.Path(), testing::FreePort(), url_);
    core::Error err = subscriber_.Open(url_);
    ASSERT_FALSE(err) << err.Text();
  }
  void TearDown() override {
    service_.reset();
    simulator_.process.reset();
    EXPECT_TRUE(subscriber_.Close());
  }

  void StartSimulator(std::vector<std::string> faults) {
    std::vector<std::string> args = {"--masterdata", dir_ / "masterdata", "--rsu", rsu_, "--truth", dir_ / "truth"};
    args.insert(args.end(), faults.begin(), faults.end());
    simulator_ = testing::StartSimulator(CCU_SIMULATOR, args);
    ASSERT_GT(simulator_.port1, 0);
    ASSERT_GT(simulator_.port2, 0);
  }

  void StartService(std::map<std::string, std::string> extra_environment = {}) {
    skip_before_ = std::chrono::system_clock::now();
    std::map<std::string, std::string> environment = environment_;
    testing::AddAntennas(environment, simulator_);
    environment["NAVIGATION__STREAMS__GNSS__REST__ADDRESS"] = endpoint_.URL();
    environment["NAVIGATION__STREAMS__GNSS__REST__INTERVAL"] = "1s";
    environment["NAVIGATION__STREAMS__GNSS__AMQP__ENABLED"] = "true";
    environment.merge(extra_environment);
    ASSERT_TRUE(testing::StartService(service_, NAV_BINARY, environment));
  }

  // The next message on `topic` measured from `skip_before_` on (older ones are left-overs of earlier
  // runs on the same broker, or were queued while the test waited), accepted.
  core::Result<qvamqp::Message> Next(const std::string& topic) {
    return subscriber_.Next("e2e " + topic, topic, skip_before_);
  }

  // The simulator's true centre per time of measurement (RFC 3339 text with milliseconds).
  std::map<std::string, nlohmann::json> Truth() const {
    std::map<std::string, nlohmann::json> truth;
    std::ifstream file(dir_ / "truth");
    for (std::string line; std::getline(file, line);) {
      auto fix = nlohmann::json::parse(line, nullptr, false);
      if (fix.is_object()) truth[fix["time"]] = fix;
    }
    return truth;
  }

  std::string url_;
  core::testing::TempDir dir_{"gnss-e2e"};
  std::string rsu_;
  std::map<std::string, std::string> environment_;  // what every service of the test is given
  std::chrono::system_clock::time_point skip_before_;  // Next passes over messages measured earlier
  async::testing::RecordingServer endpoint_;
  testing::Subscriber subscriber_;
  testing::Simulator simulator_;
  std::unique_ptr<testing::ChildProcess> service_;
};

TEST_F(GNSSEndToEndTest, PublishesOverAMQPAndTheITEndpoint) {
  StartSimulator({});
  StartService();

  std::vector<onrsu::BasicGNSS> basics;
  while (basics.size() < 20) {
    auto message = Next(kBasicTopic);
    ASSERT_TRUE(message.ok()) << message.error().Text();
    EXPECT_EQ(message->subject(), "gnss.v1.0.0");
    EXPECT_EQ(message->ttl().milliseconds(), 30000);
    EXPECT_EQ(message->content_type(), "application/json; proto=qel.navigation.train.onrsu.BasicGNSS");
    auto decoded = proto_helper::DecodeAMQPJSONToProto<onrsu::BasicGNSS>(*message);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    basics.push_back(*decoded);
  }

  const std::string to_shore = "pubsub/kavo/toshore/" + rsu_ + "/qel/gnss/full";
  auto full_message = Next(to_shore);
  ASSERT_TRUE(full_message.ok()) << full_message.error().Text();
  EXPECT_EQ(full_message->subject(), "gnssFull.v1.0.0");
  EXPECT_EQ(full_message->ttl().milliseconds(), 30000);
  EXPECT_EQ(full_message->content_type(), "application/json; proto=qel.navigation.train.toshore.GNSSState");
  // Wait for a message that has both antennas.
  toshore::GNSSState full;
  for (int i = 0; i < 50; ++i) {
    auto decoded = proto_helper::DecodeAMQPJSONToProto<toshore::GNSSState>(*full_message);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    full = *decoded;
    if (full.antennastates_size() == 2) break;
    full_message = Next(to_shore);
    ASSERT_TRUE(full_message.ok()) << full_message.error().Text();
  }
  EXPECT_EQ(std::to_string(full.common().rsu()), rsu_);
  ASSERT_EQ(full.antennastates_size(), 2);
  EXPECT_NE(full.antennastates(0).ispreferredantenna(), full.antennastates(1).ispreferredantenna());
  EXPECT_TRUE(full.has_rsucenterposition());

  // Every basic position is the RSU centre, within a few centimetres of the simulator's truth.
  std::vector<std::string> keys;
  for (const auto& basic : basics) {
    auto time = proto_helper::FromTimestamp(basic.common().timeofmeasurement());
    ASSERT_TRUE(time.ok());
    keys.push_back(datetimeutil::RFC3339Time(*time).RFC3339String());
  }
  // The simulator writes the truth line of a fix after its sentences, so the latest may lag behind.
  auto truth = Truth();
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       !std::ranges::all_of(keys, [&](const std::string& key) { return truth.contains(key); }) &&
       std::chrono::steady_clock::now() < deadline;
       truth = Truth()) {
    std::this_thread::sleep_for(50ms);
  }
  for (size_t i = 0; i < basics.size(); ++i) {
    const auto& basic = basics[i];
    const std::string& key = keys[i];
    ASSERT_TRUE(truth.contains(key)) << key;
    EXPECT_EQ(basic.position().type(), onrsu::Position::CENTER);
    EXPECT_NEAR(basic.position().latitude(), truth.at(key)["latitude"].get<double>(), 3e-7) << key;
    EXPECT_NEAR(basic.position().longitude(), truth.at(key)["longitude"].get<double>(), 5e-7) << key;
    EXPECT_TRUE(basic.heading().reliable());
  }

  // One PUT per antenna and interval, with the exact document shape.
  std::this_thread::sleep_for(2500ms);
  const auto requests = endpoint_.Requests();
  ASSERT_GE(requests.size(), 4U);
  std::map<std::string, int> per_source;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/v1/gnssdata");
    auto document = nlohmann::ordered_json::parse(request.body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document["gnssValues"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"dilutionOfPrecision", "heading", "speedOverGround", "position",
                                              "measurementMetaData"}));
    EXPECT_EQ(document["TSB-Header"]["rollingStockNumber"], rsu_);
    ++per_source[document["gnssValues"]["measurementMetaData"]["source"]];
  }
  ASSERT_EQ(per_source.size(), 2U);
  EXPECT_LE(std::abs(per_source["GNSS1"] - per_source["GNSS2"]), 1);

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(10s), 0);
}

TEST_F(GNSSEndToEndTest, SurvivesFaultyAntennaStreams) {
  StartSimulator({"--mid-sentence", "--drop-after", "15", "--bad-checksum", "9", "--unsupported", "6",
                  "--silence-after", "40", "--silence-for", "4s"});
  // With the speed stream and the TCMS position endpoint switched on, whose readers do not run, the
  // antenna states that the flow hands over must not pile up and stop it.
  StartService({{"NAVIGATION__STREAMS__SPEED__ENABLED", "true"}, {"NAVIGATION__HAL__DAKO_TCMS__ENABLED", "true"}});

  // Across drops, garbage and a silence longer than the read timeout, positions keep coming.
  ASSERT_TRUE(Next(kBasicTopic).ok());
  const pid_t pid = service_->Pid();
  std::this_thread::sleep_for(8s);
  const size_t threads_before = Threads(pid);
  std::this_thread::sleep_for(8s);
  skip_before_ = std::chrono::system_clock::now();
  auto message = Next(kBasicTopic);
  ASSERT_TRUE(message.ok()) << message.error().Text();
  EXPECT_LE(Threads(pid), threads_before) << "reconnecting must not leave threads behind";

  std::vector<std::string> errors;  // "message: error"
  size_t summaries = 0;               // lines that stand for repeats of their kind
  for (const auto& line : service_->Lines()) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_object() && json.value("level", "") == "error") {
      errors.push_back(json.value("message", "") + ": " + json.value("error", ""));
      if (json.contains("repeated")) ++summaries;
    }
  }
  auto seen = [&](const std::string& text) {
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(text) != std::string::npos; });
  };
  // The first bad sentence of each antenna is written as it comes; the garbage after it within the
  // same window is summarised in one line that counts it.
  EXPECT_TRUE(seen("Bundling NMEA sentence failed: "));
  EXPECT_TRUE(seen("checksum mismatch") || seen("sentence prefix 'GNGSV' not supported"));
  EXPECT_GT(summaries, 0U);
  EXPECT_TRUE(seen("Communication with CCU failed"));  // the drops and the silence

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(10s), 0) << "no hang on the way out";
}

TEST_F(GNSSEndToEndTest, ListedSentencesOfAMultiConstellationReceiverAreSkipped) {
  StartSimulator({"--multi-constellation"});
  StartService({{"NAVIGATION__HAL__CCU__IGNORED_SENTENCES", "GLGSV,GPGSV,GPVTG,GPGLL,GPTXT,GNGSV,GNVTG"}});

  // Every fix is published: the times of measurement are one fix period (100 ms) apart, without a
  // gap. (While both antennas start, one fix may be published twice.)
  std::set<core::TimePoint> times;
  while (times.size() < 30) {
    auto message = Next(kBasicTopic);
    ASSERT_TRUE(message.ok()) << message.error().Text();
    auto decoded = proto_helper::DecodeAMQPJSONToProto<onrsu::BasicGNSS>(*message);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    auto time = proto_helper::FromTimestamp(decoded->common().timeofmeasurement());
    ASSERT_TRUE(time.ok());
    times.insert(*time);
  }
  for (auto previous = times.begin(), it = std::next(previous); it != times.end(); previous = it++) {
    EXPECT_EQ(*it - *previous, 100ms) << datetimeutil::RFC3339Time(*it).RFC3339String();
  }

  // Neither bundling errors nor an open circuit breaker.
  for (const auto& line : service_->Lines()) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    EXPECT_NE(json.value("message", ""), "Bundling NMEA sentence failed") << line;
    EXPECT_NE(json.value("message", ""), "Circuit breaker has opened, backing off communication") << line;
  }

  service_->Signal(SIGTERM);
  EXPECT_EQ(service_->Wait(10s), 0);
}

}  // namespace
}  // namespace nav
