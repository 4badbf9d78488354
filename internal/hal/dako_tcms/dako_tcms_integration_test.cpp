// The intake on a real intermediary on loopback: messages published on the TCMS topic arrive as
// measurements on the queues.
#include <gtest/gtest.h>

#include <thread>

#include "internal/hal/dako_tcms/dako_tcms.h"
#include "internal/hal/dako_tcms/testing/train_at_stop.h"
#include "libs/log/testing/captured_log.h"
#include "libs/qvamqp/message_builder.h"
#include "libs/qvamqp/test_broker.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/proto_helper/timestamp.h"

namespace nav::hal::dako_tcms {
namespace {

using namespace std::chrono_literals;
using Message = ulp_rtm_dako_interface::RollingStockInformation;

using testing::TrainAtStop;

class IntakeBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(broker_.Start());
    std::tie(ctx_, cancel_) = core::WithCancel(log_.Context());
    qvamqp::Config config;
    config.Url = broker_.URL();
    config.Authentication = "ANONYMOUS";
    config.ReceiveTimeout = 500ms;
    auto connection = qvamqp::NewAMQPConnection(ctx_, tasks_, config, panichelper::GoInGroup);
    ASSERT_TRUE(connection.ok()) << connection.error().Text();
    connection_ = *connection;
  }
  void TearDown() override {
    if (cancel_) cancel_();
    if (connection_) connection_->Close();
    EXPECT_TRUE(tasks_.WaitFor(10s)) << "the receiver task ends";
  }

  void Publish(const std::string& content_type, const std::string& body) {
    auto message = qvamqp::NewMessageBuilder().WithTo(kAddress).WithSubject(kAddress).WithBody(body, content_type).Build();
    ASSERT_TRUE(message.ok()) << message.error().Text();
    ASSERT_FALSE(connection_->Send(ctx_, "tcms probe", kAddress, *message));
  }
  void Publish(const Message& message) {
    auto body = proto_helper::EncodeAMQPBody(message);
    ASSERT_TRUE(body.ok()) << body.error().Text();
    Publish(body->content_type, body->text);
  }

  qvamqp::testing::TestBroker broker_;
  structlog::testing::CapturedLog log_;
  core::FakeClock clock_;  // read by the intake's task, which TearDown ends
  core::TaskGroup tasks_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  std::shared_ptr<qvamqp::Connection> connection_;
};

// The next element of `queue` whose time is `time`.
template <typename T, typename TimeOf>
std::optional<T> NextAt(const core::ChannelPtr<tracing::Envelope<T>>& queue, const core::Context& ctx,
                        std::chrono::system_clock::time_point time, TimeOf time_of) {
  for (;;) {
    auto envelope = queue->RecvFor(ctx, 10s);
    if (!envelope) return std::nullopt;
    if (time_of(envelope->Data()) == time) return envelope->Data();
  }
}

TEST_F(IntakeBrokerTest, MessagesBecomeMeasurementsOnTheQueues) {
  Queues queues{core::MakeChannel<model::doorslocked::MeasurementsEnvelope>(100),
                core::MakeChannel<model::nearstop::MeasurementEnvelope>(100),
                core::MakeChannel<model::speed::MeasurementEnvelope>(20)};
  const std::shared_ptr<const IntakeStatus> status = Start(ctx_, tasks_, true, connection_, queues, clock_);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->Snapshot().received, 0u);
  EXPECT_FALSE(status->Snapshot().last_message);
  const auto time = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // A message the intake cannot decode is logged and accepted; the next one still arrives.
  Publish("application/json; proto=ulp_rtm_dako_interface.DoorStates", "{}");
  Publish(TrainAtStop(time));

  auto doors = NextAt(queues.doorslocked, ctx_, time, [](const auto& sides) { return sides.at(0).TimeOfMeasurement; });
  ASSERT_TRUE(doors);
  EXPECT_EQ(doors->at(0), (model::doorslocked::Measurement{time, model::doorslocked::DoorSide1, {true, false}, true, "TCMS"}));
  EXPECT_EQ(doors->at(1), (model::doorslocked::Measurement{time, model::doorslocked::DoorSide2, {true, true}, true, "TCMS"}));
  auto nearstop = NextAt(queues.nearstop, ctx_, time, [](const auto& m) { return m.TimeOfMeasurement; });
  ASSERT_TRUE(nearstop);
  EXPECT_EQ(*nearstop, (model::nearstop::Measurement{time, {true, true}, true, "TCMS"}));
  auto speed = NextAt(queues.speed, ctx_, time, [](const auto& m) { return m.TimeOfMeasurement; });
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->Speed, 2.5);

  ASSERT_TRUE(log_.WaitFor("Error handling message"));
  const auto failed = log_.Find("Error handling message", "error").at(0);
  EXPECT_EQ(failed["error"],
            "mismatch in proto header. Required: ulp_rtm_dako_interface.RollingStockInformation, Actual: "
            "ulp_rtm_dako_interface.DoorStates");
  EXPECT_EQ(failed["receiver"], kReceiverName);
  EXPECT_EQ(failed["hal"], "dako_tcms");
  EXPECT_EQ(log_.Find("Starting DAKO TCMS HAL...", "info").size(), 1u);

  // Both messages are counted, the one that could not be handled as rejected with its error.
  IntakeSnapshot counts = status->Snapshot();
  for (int i = 0; i < 500 && counts.received + counts.rejected < 3; ++i) {
    std::this_thread::sleep_for(10ms);
    counts = status->Snapshot();
  }
  EXPECT_EQ(counts.received, 2u);
  EXPECT_EQ(counts.rejected, 1u);
  EXPECT_EQ(counts.last_message, clock_.Now());
  EXPECT_EQ(counts.last_error, failed["error"]);
}

}  // namespace
}  // namespace nav::hal::dako_tcms
