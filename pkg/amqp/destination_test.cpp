#include "pkg/amqp/destination.h"

#include <gtest/gtest.h>

namespace nav::amqp {
namespace {

TEST(DestinationWithRSUNumberTest, PutsTheNumberInPlaceOfTheConversion) {
  EXPECT_EQ(destinationWithRSUNumber(2345, kGNSSFullSubject, kGNSSFullTopic),
            (AMQPDestination{"gnssFull.v1.0.0", {"pubsub/kavo/toshore/2345/qel/gnss/full"}}));
  EXPECT_EQ(destinationWithRSUNumber(7, kSpeedSubject, kSpeedTopic),
            (AMQPDestination{"speed.v1.0.0", {"pubsub/kavo/onrsu/qel/speed/basic"}}));
}

TEST(GNSSDestinationsTest, OnBoardAndToShore) {
  EXPECT_EQ(GNSSOnRSU(), (AMQPDestination{"gnss.v1.0.0", {"pubsub/kavo/onrsu/qel/gnss/basic"}}));
  EXPECT_EQ(GNSSToShore(0), (AMQPDestination{"gnssFull.v1.0.0", {"pubsub/kavo/toshore/0/qel/gnss/full"}}));
  EXPECT_EQ(GNSSToShore(4294967295U),
            (AMQPDestination{"gnssFull.v1.0.0", {"pubsub/kavo/toshore/4294967295/qel/gnss/full"}}));
}

TEST(TopicKindTest, OnBoardToShoreOrNeither) {
  struct Case {
    std::string topic;
    bool on_rsu;
    bool to_shore;
    std::string short_name;
  };
  const std::vector<Case> cases = {
      {"pubsub/kavo/onrsu/qel/gnss/basic", true, false, "onrsu"},
      {"pubsub/kavo/toshore/7/qel/gnss/full", false, true, "toshore"},
      {"pubsub/kavo/onrsu/toshore", true, true, "onrsu"},
      {"pubsub/kavo/other", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOnRSU(c.topic), c.on_rsu) << c.topic;
    EXPECT_EQ(IsToShore(c.topic), c.to_shore) << c.topic;
    EXPECT_EQ(ShortDestination(c.topic), c.short_name) << c.topic;
  }
}

}  // namespace
}  // namespace nav::amqp
