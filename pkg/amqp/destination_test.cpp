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

}  // namespace
}  // namespace nav::amqp
