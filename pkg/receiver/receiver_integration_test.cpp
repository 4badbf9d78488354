// A receiver on a topic of the real intermediary on loopback (NAV_TEST_AMQP_URL).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "libs/chainmonitoring/chainmonitoring.h"
#include "libs/qvamqp/message_builder.h"
#include "navigation/train/onrsu/speed.pb.h"
#include "pkg/metrics/prometheus/prometheus.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/receiver/handlers/handlers.h"
#include "pkg/receiver/receiver.h"

namespace nav::receiver {
namespace {

using namespace std::chrono_literals;
using Speed = qel::navigation::train::onrsu::Speed;

TEST(ReceiverBrokerTest, DecodesIntoTheQueueAsAnEnvelopeAndMeters) {
  const char* url = std::getenv("NAV_TEST_AMQP_URL");
  if (!url || !*url) GTEST_SKIP() << "NAV_TEST_AMQP_URL is not set";
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  core::TaskGroup tasks;
  qvamqp::Config config;
  config.Url = url;
  config.Authentication = "ANONYMOUS";
  config.ReceiveTimeout = 500ms;
  auto connection = qvamqp::NewAMQPConnection(ctx, tasks, config, panichelper::GoInGroup);
  ASSERT_TRUE(connection.ok()) << connection.error().Text();
  // However the test ends, the connection's and the receiver's tasks end before `tasks` does.
  struct Stop {
    std::function<void()> stop;
    ~Stop() { stop(); }
  } stop{[&, cancel = cancel] {
    cancel();
    (*connection)->Close();
    EXPECT_TRUE(tasks.WaitFor(10s)) << "the receiver task ends";
  }};

  const std::string run = std::to_string(std::random_device()());
  const std::string topic = "pubsub/kavo/toshore/1234/qel/receiver-" + run + "/full";
  const std::string name = "broker probe " + run;
  Speed speed;
  speed.set_speed(88.5f);
  speed.set_source("tcms");
  auto body = proto_helper::EncodeAMQPBody(speed);
  ASSERT_TRUE(body.ok()) << body.error().Text();
  auto message =
      qvamqp::NewMessageBuilder().WithTo(topic).WithSubject("speedFull.v1").WithBody(body->text, body->content_type).Build();
  ASSERT_TRUE(message.ok()) << message.error().Text();
  ASSERT_FALSE((*connection)->Send(ctx, "speedFull.v1", topic, *message));

  auto queue = core::MakeChannel<tracing::Envelope<Speed>>(10);
  auto receiver = NewReceiver(name, topic, *connection,
                              handlers::UnmarshalProto<Speed>("speedFull.v1", handlers::Enveloper<Speed>(handlers::ToChannel(queue))));
  receiver->Start(ctx, tasks);

  auto envelope = queue->RecvFor(ctx, 10s);
  ASSERT_TRUE(envelope);
  auto [opened_ctx, opened] = envelope->Open(ctx);
  EXPECT_EQ(opened.speed(), 88.5f);
  EXPECT_EQ(opened.source(), "tcms");

  const std::string label = "pubsub/kavo/toshore/{{.RSU}}/qel/receiver-" + run + "/full";
  auto accepted = [&] {
    return metrics::prometheus::ReceiverAMQPReceivedTotal().Value({"", "accept", name, "1234", "ok", label}).value_or(0);
  };
  for (auto until = std::chrono::steady_clock::now() + 5s; accepted() < 1 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(accepted(), 1);
  EXPECT_EQ(metrics::prometheus::ReceiverAMQPReceivedTotal().Value({"", "handle", name, "1234", "ok", label}), 1);
  EXPECT_EQ(::chainmonitoring::Rate(MetricsTitle(name), "handle_ok")->GetValue(), 1u);
}

}  // namespace
}  // namespace nav::receiver
