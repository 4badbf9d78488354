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

}  // namespace
}  // namespace nav::amqp
