#include "internal/hal/dako_tcms/dako_tcms.h"

#include <gtest/gtest.h>

#include "internal/hal/dako_tcms/metadata/metadata.h"
#include "libs/log/testing/captured_log.h"

namespace nav::hal::dako_tcms {
namespace {

using namespace std::chrono_literals;

constexpr char kContentType[] = "application/json; proto=ulp_rtm_dako_interface.RollingStockInformation";

// Doors, near stop and two cabin speeds, all with clean metadata.
constexpr char kFullMessage[] = R"({
  "doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "doorLeftUnlocked": true,
            "doorRightUnlocked": false},
  "nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "velocityThresholdDoorLessThan5Kmph": true},
  "speeds": [{"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "cabin": 1, "valueKmH": 3.5},
             {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "cabin": 2, "valueKmH": 3.25}],
  "destinationName": {"name": "Utrecht Centraal"},
  "insideTemperatures": {"1": {"upperDeck": {"we1": {"valueDegC": 21.5}}}}
})";

receiver::MessagePtr AMQPMessage(const std::string& subject, const std::string& content_type, const std::string& body) {
  auto message = std::make_shared<qvamqp::Message>();
  if (!subject.empty()) message->subject(subject);
  message->content_type(content_type);
  message->body(body);
  return message;
}

Queues AllQueues() {
  return {core::MakeChannel<model::doorslocked::MeasurementsEnvelope>(4),
          core::MakeChannel<model::nearstop::MeasurementEnvelope>(4),
          core::MakeChannel<model::speed::MeasurementEnvelope>(4)};
}

TEST(IntakeChainTest, Messages) {
  struct Case {
    const char* name;
    receiver::MessagePtr message;
    std::string error;  // empty: none; "*": any
    bool doors, nearstop, speed;
  } cases[] = {
      {"all three parts", AMQPMessage(kAddress, kContentType, kFullMessage), "", true, true, true},
      {"another subject is skipped", AMQPMessage("pubsub/kavo/onrsu/other.v1", kContentType, kFullMessage), "", false,
       false, false},
      {"no subject", AMQPMessage("", kContentType, kFullMessage), "message subject is empty or nil", false, false,
       false},
      {"missing message", nullptr, "message is nil", false, false, false},
      {"another message type",
       AMQPMessage(kAddress, "application/json; proto=qel.navigation.train.onrsu.Speed", kFullMessage),
       "mismatch in proto header. Required: ulp_rtm_dako_interface.RollingStockInformation, Actual: "
       "qel.navigation.train.onrsu.Speed",
       false, false, false},
      {"no proto header", AMQPMessage(kAddress, "application/json", kFullMessage), "no proto header", false, false,
       false},
      {"unknown field", AMQPMessage(kAddress, kContentType, R"({"doors": {}, "wheels": 8})"), "*", false, false, false},
      {"near-stop metadata with errors: doors and speed only",
       AMQPMessage(kAddress, kContentType, R"({
         "doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "doorLeftUnlocked": true},
         "nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z", "errors": [{"code": 1}]},
                      "velocityThresholdDoorLessThan5Kmph": true},
         "speeds": [{"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "cabin": 1, "valueKmH": 3.5}]})"),
       "", true, false, true},
      {"doors metadata with errors: both doors all the same",
       AMQPMessage(kAddress, kContentType, R"({
         "doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z", "errors": [{"code": 1}]}}})"),
       "", true, false, false},
      {"no near stop, no speeds: doors only",
       AMQPMessage(kAddress, kContentType,
                   R"({"doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}, "doorLeftUnlocked": true}})"),
       "", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Queues queues = AllQueues();
    structlog::testing::CapturedLog log;
    auto [ctx, err] = NewHandler(queues)->Handle(log.Context(), c.message);
    if (c.error == "*") {
      EXPECT_TRUE(err);
    } else {
      EXPECT_EQ(err.Text(), c.error);
    }
    EXPECT_EQ(queues.doorslocked->Size(), c.doors ? 1u : 0u);
    EXPECT_EQ(queues.nearstop->Size(), c.nearstop ? 1u : 0u);
    EXPECT_EQ(queues.speed->Size(), c.speed ? 1u : 0u);
    // What did not convert is traced, nothing louder.
    for (const auto& line : log.Lines()) EXPECT_EQ(line["level"], "trace") << line.dump();
  }
}

TEST(IntakeChainTest, DeliversTheConvertedMeasurements) {
  Queues queues = AllQueues();
  auto [ctx, err] = NewHandler(queues)->Handle(core::Context::Background(), AMQPMessage(kAddress, kContentType, kFullMessage));
  ASSERT_FALSE(err) << err.Text();
  const auto time = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h + 5min + 2s;

  auto doors = queues.doorslocked->TryRecv();
  ASSERT_TRUE(doors);
  ASSERT_EQ(doors->Data().size(), 2u);
  EXPECT_EQ(doors->Data()[0].DoorSide, model::doorslocked::DoorSide1);
  EXPECT_EQ(doors->Data()[0].IsLocked, (util::BoolOption{true, false}));
  EXPECT_EQ(doors->Data()[1].IsLocked, (util::BoolOption{true, true}));
  EXPECT_EQ(doors->Data()[1].TimeOfMeasurement, time);

  auto nearstop = queues.nearstop->TryRecv();
  ASSERT_TRUE(nearstop);
  EXPECT_EQ(nearstop->Data(), (model::nearstop::Measurement{time, {true, true}, true, "TCMS"}));

  auto speed = queues.speed->TryRecv();
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->Data().Speed, 3.5);
  EXPECT_EQ(speed->Data().Source, model::speed::SourceSpeedometer);
}

TEST(IntakeChainTest, AnAbsentQueueLeavesItsBranchOut) {
  Queues queues = AllQueues();
  queues.doorslocked = nullptr;
  auto [ctx, err] = NewHandler(queues)->Handle(core::Context::Background(), AMQPMessage(kAddress, kContentType, kFullMessage));
  EXPECT_FALSE(err) << err.Text();  // no "channel is nil"
  EXPECT_EQ(queues.nearstop->Size(), 1u);
  EXPECT_EQ(queues.speed->Size(), 1u);
}

TEST(IntakeStartTest, DisabledOrWithoutConnectionStartsNothing) {
  core::TaskGroup tasks;
  {
    structlog::testing::CapturedLog log;
    EXPECT_EQ(Start(log.Context(), tasks, false, nullptr, AllQueues()), nullptr) << "no status";
    EXPECT_EQ(log.Texts("warning"), std::vector<std::string>{"DAKO TCMS HAL is disabled."});
    EXPECT_EQ(log.Lines().at(0)["hal"], "dako_tcms");
  }
  {
    structlog::testing::CapturedLog log;
    EXPECT_EQ(Start(log.Context(), tasks, true, nullptr, AllQueues()), nullptr) << "no status";
    EXPECT_EQ(log.Texts("warning"), std::vector<std::string>{"Cannot start DAKO TCMS HAL: there is no AMQP connection."});
    EXPECT_TRUE(log.Find("Starting DAKO TCMS HAL...").empty());
  }
  EXPECT_TRUE(tasks.WaitFor(0ms));
}

}  // namespace
}  // namespace nav::hal::dako_tcms
