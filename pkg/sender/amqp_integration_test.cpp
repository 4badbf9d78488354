// AMQP state senders against the real intermediary on loopback (NAV_TEST_AMQP_URL).
#include <gtest/gtest.h>
#include <proton/annotation_key.hpp>
#include <proton/symbol.hpp>

#include <cstdlib>
#include <random>
#include <thread>

#include "navigation/train/onrsu/speed.pb.h"
#include "pkg/env/scoped_env.h"
#include "pkg/metrics/prometheus/prometheus.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/sender/amqp.h"

namespace nav::sender {
namespace {

using namespace std::chrono_literals;
using Speed = qel::navigation::train::onrsu::Speed;

// The smallest state these tests need. Filter must exist because FilterEnabled defaults to true,
// and without it building the sender returns ErrNoFilter. Both methods ignore the topic, so each
// destination gets the same body.
struct SpeedState {
  float speed = 0;
  std::pair<bool, std::string> Filter(const std::string&) const { return {false, ""}; }
  core::Result<std::unique_ptr<google::protobuf::Message>> ToProto(const std::string&) const {
    auto message = std::make_unique<Speed>();
    message->set_speed(speed);
    message->set_source("test");
    return std::unique_ptr<google::protobuf::Message>(std::move(message));
  }
};

// Keeps the queues of one run apart from those of earlier runs on the same broker.
std::string Unique() {
  // The seed is drawn once per process and the counter grows per call, so a seed of 77 gives
  // "77-0", then "77-1".
  static const auto seed = std::random_device()();
  static std::atomic<int> counter{0};
  return std::to_string(seed) + "-" + std::to_string(counter++);
}

// Gives each test its own connection to the broker, a task group for the connection's work and an
// enabled sender configuration.
class AMQPBrokerTest : public ::testing::Test {
 protected:
  AMQPBrokerTest() { std::tie(ctx_, cancel_) = core::WithCancel(core::Context::Background()); }

  void SetUp() override {
    const char* url = std::getenv("NAV_TEST_AMQP_URL");
    // Skipping here still runs TearDown, with connection_ left null.
    if (!url || !*url) GTEST_SKIP() << "NAV_TEST_AMQP_URL is not set";
    qvamqp::Config config;
    config.Url = url;
    config.Authentication = "ANONYMOUS";
    config.ReceiveTimeout = 5s;
    auto connection = qvamqp::NewAMQPConnection(ctx_, tasks_, config, panichelper::GoInGroup);
    ASSERT_TRUE(connection.ok()) << connection.error().Text();
    connection_ = *connection;
    ASSERT_FALSE(connection_->IsOperational());
    // A disabled configuration would make both factories return ErrSenderNilConfigOrDisabled.
    // Handlers are given the address of the breaker options inside this member, so it has to
    // outlive the senders.
    sender_config_.Enabled = true;
    sender_config_.CircuitBreaker = circuitbreaker::DefaultOptions();
  }
  // Closing and cancelling come before the wait, because the group can only drain once its tasks
  // have been told to stop.
  void TearDown() override {
    if (connection_) connection_->Close();
    cancel_();
    EXPECT_TRUE(tasks_.WaitFor(10s));
  }

  // The next message on `topic`, accepted.
  core::Result<qvamqp::Message> Next(const std::string& topic) {
    auto message = connection_->Receive(ctx_, "test " + topic, topic);
    if (message.ok()) {
      // A failed accept marks the test as failed but still returns the message; a failed receive
      // is left for the caller to assert on.
      EXPECT_FALSE(connection_->AcceptMessage(ctx_, "test " + topic, *message));
    }
    return message;
  }

  core::TaskGroup tasks_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  std::shared_ptr<qvamqp::Connection> connection_;
  configutil::configs::ConnectionConfig sender_config_;
};

// Sends one state through two handlers, one with a fixed topic and one with a template, and checks
// every message property that Publish sets.
TEST_F(AMQPBrokerTest, EventSenderPublishesToTheExactTopics) {
  env::ScopedEnv env;
  // Topics are resolved from the environment by default, so {{.RSU}} becomes 2345 and the template
  // turns into the toshore string below.
  env.Set("KAVO_RSU_NR", "2345");
  const std::string run = Unique();
  const std::string onrsu = "pubsub/kavo/onrsu/qel/test-" + run + "/basic";
  const std::string toshore_template = "pubsub/kavo/toshore/{{.RSU}}/qel/test-" + run + "/full";
  const std::string toshore = "pubsub/kavo/toshore/2345/qel/test-" + run + "/full";

  AMQPStateSenderOptions options = DefaultAMQPStateSenderOptions();
  options.SenderConfig = &sender_config_;
  options.TTL = 30s;
  auto sender = NewAMQPStateSender<SpeedState>(
      "Broker Event", {{"test.v1.0.0", {onrsu}}, {"testFull.v1.0.0", {toshore_template}}}, &options, connection_);
  ASSERT_TRUE(sender.ok()) << sender.error().Text();
  // The time ends in 456 ms, so a creation time cut to whole seconds would fail the comparison
  // below.
  const core::TimePoint described(1'700'000'123'456ms);
  // Both messages are sent before the first Next, so the test relies on the broker holding them
  // until they are received.
  ASSERT_FALSE((*sender)->Send(ctx_, SpeedState{64.5f}, described));

  struct Expected {
    std::string topic;
    std::string subject;
  };
  for (const Expected& e : {Expected{onrsu, "test.v1.0.0"}, Expected{toshore, "testFull.v1.0.0"}}) {
    SCOPED_TRACE(e.topic);
    auto message = Next(e.topic);
    ASSERT_TRUE(message.ok()) << message.error().Text();
    EXPECT_EQ(message->to(), e.topic);
    EXPECT_EQ(message->subject(), e.subject);
    // The 30 s from the options replaces the 120 s default.
    EXPECT_EQ(message->ttl().milliseconds(), 30000);
    EXPECT_EQ(message->priority(), 4);
    EXPECT_EQ(message->creation_time().milliseconds(), 1'700'000'123'456);
    EXPECT_EQ(message->content_type(), "application/json; proto=qel.navigation.train.onrsu.Speed");
    // No repetition metadata reaches Publish from an event sender, so the annotation must be
    // absent, not false.
    EXPECT_FALSE(message->message_annotations().exists(proton::symbol("isRepeated")));
    ASSERT_EQ(message->body().type(), proton::STRING);
    auto decoded = proto_helper::DecodeAMQPJSONToProto<Speed>(*message);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    // 64.5 has an exact binary form, so it survives the JSON round trip and can be compared with
    // ==.
    EXPECT_EQ(decoded->speed(), 64.5f);
  }
}

// Drives the repeat with a fake clock, so the 60 s interval passes without real waiting. The clock
// is declared before the sender, which uses it by reference, and so is destroyed after it.
TEST_F(AMQPBrokerTest, PeriodicSenderRepeatsWithTheAnnotation) {
  env::ScopedEnv env;
  env.Set("KAVO_RSU_NR", "2345");
  core::FakeClock clock;
  const std::string run = Unique();
  const std::string topic = "pubsub/kavo/toshore/2345/qel/test-" + run + "/full";
  AMQPPeriodicStateSenderOptions options;
  options.SenderConfig = &sender_config_;
  options.Interval = 60s;
  auto [sender_ctx, stop] = core::WithCancel(ctx_);
  auto sender = NewAMQPPeriodicStateSender<SpeedState>(sender_ctx, "Broker Periodic",
                                                       {{"testFull.v1.0.0", {"pubsub/kavo/toshore/{{.RSU}}/qel/test-" + run + "/full"}}},
                                                       &options, connection_, clock);
  ASSERT_TRUE(sender.ok()) << sender.error().Text();
  ASSERT_FALSE((*sender)->Send(ctx_, SpeedState{3}, clock.Now()));
  // Received before the clock moves, so this is the immediate send and not the repeat.
  auto first = Next(topic);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  // Advancing by exactly one Interval makes a single repeat due.
  clock.Advance(60s);
  auto repeat = Next(topic);
  // The handler's breaker reads the clock after the send: let the tick's call end before the clock does.
  const std::string title = MetricsTitle("AMQP Broker Periodic");
  // Waits for two handled sends, the first and the repeat. The limit uses the real steady clock
  // because the fake one no longer moves; value_or(0) covers a series that does not exist yet.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       metrics::prometheus::SenderHandledTotal().Value({title, "send", "ok"}).value_or(0) < 2 &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  // Stops the sender before the assertion, which would leave the function early if the repeat
  // never came.
  stop();
  ASSERT_TRUE(repeat.ok()) << repeat.error().Text();
  // Unlike an event message, the first periodic one carries the annotation, set to false.
  EXPECT_EQ(proton::get<bool>(first->message_annotations().get(proton::symbol("isRepeated"))), false);
  EXPECT_EQ(proton::get<bool>(repeat->message_annotations().get(proton::symbol("isRepeated"))), true);
  // The repeat is stamped with its own send time, so the difference equals the 60 s advance.
  EXPECT_EQ(repeat->creation_time().milliseconds() - first->creation_time().milliseconds(), 60000);
  EXPECT_EQ(repeat->ttl().milliseconds(), 120000) << "the default time to live";
}

}  // namespace
}  // namespace nav::sender
