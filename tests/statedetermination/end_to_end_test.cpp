// Doors and near stop end to end: DIO2 messages over real HTTP into the running service, the IT
// documents at a loopback endpoint and the AMQP messages at the real intermediary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>
#include <proton/message.hpp>
#include <proton/annotation_key.hpp>
#include <proton/scalar.hpp>

#include "libs/async/testing/client.h"
#include "libs/async/testing/recording_server.h"
#include "libs/core/testing/temp_dir.h"
#include "libs/qvamqp/connection.h"
#include "navigation/train/onrsu/doorslocked.pb.h"
#include "navigation/train/onrsu/nearstop.pb.h"
#include "navigation/train/toshore/doorslockedfull.pb.h"
#include "pkg/proto_helper/amqp.h"
#include "tests/support/process.h"
#include "tests/support/service.h"
#include "tests/support/subscriber.h"

namespace nav {
namespace {

using namespace std::chrono_literals;
namespace onrsu = qel::navigation::train::onrsu;
namespace toshore = qel::navigation::train::toshore;

// Drives the service from its HTTP input to its outputs: a PUT of DIO2 states must come out as
// documents at the recording endpoint and as messages on the broker. The subscriber is opened
// before the service starts, and the start time noted in between lets Next pass over messages of
// earlier runs. That matters for the two topics here, which carry no vehicle number and are shared
// by every run on the broker. The test then reads the outputs one by one and ends with an input
// that must be refused.
constexpr char kDoorsTopic[] = "pubsub/kavo/onrsu/qel/retro1/doorslocked";
constexpr char kNearStopTopic[] = "pubsub/kavo/onrsu/qel/retro1/nearstop";

// The arguments become the states DIO0, DIO1 and DIO2. With "1", "0", "1" the test expects the
// left door unlocked, the right door locked and the train stopped, so "1" on a door input means
// not locked.
std::string DIO2Body(const char* left, const char* right, const char* near_stop) {
  auto state = [](const char* name, const char* value) {
    return nlohmann::json{{"name", name}, {"source", "DIO2-A"}, {"stateTime", "2024-11-12T09:05:03.070Z"},
                          {"validity", "1"}, {"value", value}};
  };
  return nlohmann::json{{"header", {{"messageType", "StateDeterminations"}, {"sequenceNumber", 1}}},
                        {"StateDeterminations", {state("DIO0", left), state("DIO1", right), state("DIO2", near_stop)}}}
      .dump();
}

// "isRepeated" of a message: absent, false or true.
std::optional<bool> Repeated(const qvamqp::Message& message) {
  // Presence is tested first so that a missing annotation stays distinct from one that says false.
  const auto& annotations = message.message_annotations();
  if (!annotations.exists(proton::annotation_key(proton::symbol("isRepeated")))) return std::nullopt;
  return proton::get<bool>(annotations.get(proton::annotation_key(proton::symbol("isRepeated"))));
}

class StateDeterminationEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("NAV_TEST_AMQP_URL");
    // A skip here returns from SetUp and keeps the test body from running, but TearDown still
    // runs.
    if (!url || !*url) GTEST_SKIP() << "NAV_TEST_AMQP_URL is not set";
    // The result lies between 200000 and 299999: process 123456 gets 223456. Only processes whose
    // ids differ by a multiple of 100000 share a number.
    rsu_ = std::to_string(200000 + getpid() % 100000);  // a to-shore topic of its own on the shared broker
    core::Error err = subscriber_.Open(url);
    ASSERT_FALSE(err) << err.Text();

    api_port_ = testing::FreePort();
    // Must be read before the service starts, or its first messages could count as old.
    skip_before_ = std::chrono::system_clock::now();
    std::map<std::string, std::string> environment = testing::ServiceEnvironment("DAKO", rsu_, dir_.Path(), api_port_, url);
    // merge adds only keys that are not there yet: a key already set by
    // testing::ServiceEnvironment keeps its value, and the one given here is ignored. Both streams
    // get the same endpoint, which is why the test sees two documents there.
    environment.merge(std::map<std::string, std::string>{
        {"DISABLE_CCUCLIENT", "true"},
        {"NAVIGATION__STREAMS__DOORSLOCKED__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__NEARSTOP__REST__ADDRESS", endpoint_.URL()},
        {"NAVIGATION__STREAMS__DOORSLOCKED__AMQP__ENABLED", "true"},
        {"NAVIGATION__STREAMS__DOORSLOCKED__AMQP__INTERVAL", "2s"},
        {"NAVIGATION__STREAMS__NEARSTOP__AMQP__ENABLED", "true"},
    });
    ASSERT_TRUE(testing::StartService(service_, NAV_BINARY, environment));
    ASSERT_TRUE(testing::AwaitLivez(api_port_, 5s));
  }
  void TearDown() override {
    // Also reached after a skip or a failed SetUp, when the pointer may still be null; reset()
    // accepts that. The service ends before the subscriber closes.
    service_.reset();
    EXPECT_TRUE(subscriber_.Close());
  }

  int Put(const std::string& body) {
    auto connection = async::testing::Connection::Dial(static_cast<uint16_t>(api_port_));
    EXPECT_TRUE(connection.ok());
    // 0 is no HTTP status, so a failed connection or request can't be taken for an answer the
    // caller expects.
    if (!connection.ok()) return 0;
    auto response = connection->Do("PUT", "/v1/statedetermination", body, {{"Content-Type", "application/json"}});
    EXPECT_TRUE(response.ok());
    return response.ok() ? response->status : 0;
  }

  // The next message on `topic` created after the service started, accepted.
  core::Result<qvamqp::Message> Next(const std::string& topic) {
    return subscriber_.Next("state e2e " + topic, topic, skip_before_);
  }

  core::testing::TempDir dir_{"state-e2e"};
  std::string rsu_;
  int api_port_ = 0;
  std::chrono::system_clock::time_point skip_before_;
  async::testing::RecordingServer endpoint_;
  testing::Subscriber subscriber_;
  std::unique_ptr<testing::ChildProcess> service_;
};

TEST_F(StateDeterminationEndToEndTest, DIO2InputsReachTheITEndpointAndTheIntermediary) {
  ASSERT_EQ(Put(DIO2Body("1", "0", "1")), 200);

  // Two IT documents: the doors and the near stop.
  auto requests = endpoint_.Await(2, 10s);
  ASSERT_EQ(requests.size(), 2U);
  // The two documents may arrive in either order, so each is filed under the name of its first
  // state: the doors under "DoorLeft", the near stop under "NearStop".
  std::map<std::string, nlohmann::json> documents;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/v1/statedetermination");
    auto document = nlohmann::ordered_json::parse(request.body);
    EXPECT_EQ(document["TSB-Header"]["rollingStockNumber"], rsu_);
    // The generation time differs from run to run and would break the exact text comparison below.
    document["TSB-Header"].erase("timeOfGeneration");
    // The map holds plain nlohmann::json, which sorts its keys, so the order in which the service
    // wrote them is lost here. The expected text below is therefore in alphabetical order, with
    // "StateDeterminationValues" before "TSB-Header".
    documents[document["StateDeterminationValues"][0]["name"]] = document;
  }
  EXPECT_EQ(documents["DoorLeft"].dump(),
            R"({"StateDeterminationValues":[)"
            R"({"name":"DoorLeft","source":"DIO2-A","stateTime":"2024-11-12T09:05:03.070Z","validity":true,"value":"Unlocked"},)"
            R"({"name":"DoorRight","source":"DIO2-A","stateTime":"2024-11-12T09:05:03.070Z","validity":true,"value":"Locked"}],)"
            R"("TSB-Header":{"rollingStockNumber":")" + rsu_ + R"("}})");
  EXPECT_EQ(documents["NearStop"]["StateDeterminationValues"][0]["value"], "Stopped");

  auto doors = Next(kDoorsTopic);
  ASSERT_TRUE(doors.ok()) << doors.error().Text();
  EXPECT_EQ(doors->subject(), "doorslocked.v1.0.0");
  // 24 * 3600 * 1000 is 86,400,000 ms, one day.
  EXPECT_EQ(doors->ttl().milliseconds(), 24 * 3600 * 1000);
  // This tests the optional itself, so an annotation that says false would fail as well.
  EXPECT_FALSE(Repeated(*doors)) << "an event sender's message has no repeat annotation";
  auto basic = proto_helper::DecodeAMQPJSONToProto<onrsu::Doorslocked>(*doors);
  ASSERT_TRUE(basic.ok()) << basic.error().Text();
  // Side 1 is the left door, sent as "1" and so not locked; side 2 is the right door, sent as "0".
  EXPECT_EQ(basic->side1().locked(), qel::common::FALSE);
  EXPECT_EQ(basic->side2().locked(), qel::common::TRUE);

  auto near_stop = Next(kNearStopTopic);
  ASSERT_TRUE(near_stop.ok()) << near_stop.error().Text();
  EXPECT_EQ(near_stop->subject(), "nearstop.v1.0.0");
  EXPECT_EQ(near_stop->ttl().milliseconds(), 24 * 3600 * 1000);
  auto stopped = proto_helper::DecodeAMQPJSONToProto<onrsu::Nearstop>(*near_stop);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->stopped(), qel::common::TRUE);

  // To shore: the event sender's message, the periodic sender's first, then its repeats every 2 s.
  const std::string to_shore = "pubsub/kavo/toshore/" + rsu_ + "/qel/doorslocked/full";
  std::vector<std::optional<bool>> repeats;
  // A failed Next leaves the test through the ASSERT, so the loop can't spin without messages.
  while (repeats.size() < 3) {
    auto full = Next(to_shore);
    ASSERT_TRUE(full.ok()) << full.error().Text();
    EXPECT_EQ(full->subject(), "doorslockedFull.v1.0.0");
    EXPECT_EQ(full->ttl().milliseconds(), 24 * 3600 * 1000);
    auto decoded = proto_helper::DecodeAMQPJSONToProto<toshore::DoorslockedFull>(*full);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(std::to_string(decoded->side1().common().rsu()), rsu_);
    repeats.push_back(Repeated(*full));
  }
  // An empty optional sorts before false, so {false, absent} becomes {absent, false}. The third
  // entry stays out of the sort because it has to be the repeat: a true among the first two still
  // fails.
  std::sort(repeats.begin(), repeats.begin() + 2);  // the first two may arrive in either order
  EXPECT_EQ(repeats, (std::vector<std::optional<bool>>{std::nullopt, false, true}));

  // An input the service does not know is refused, and nothing of the message is forwarded.
  ASSERT_EQ(Put(DIO2Body("0", "0", "0").replace(DIO2Body("0", "0", "0").find("DIO1"), 4, "DIO7")), 400);
  // The count includes the two documents of the first PUT. Only DIO1 was renamed, so a third
  // document would mean the known inputs of a refused message were still forwarded.
  EXPECT_EQ(endpoint_.Await(3, 1s).size(), 2U);
}

}  // namespace
}  // namespace nav
