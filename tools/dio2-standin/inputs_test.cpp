// The stand-in's event lines and messages: the service reads a message as the inputs it reports.
#include "tools/dio2-standin/inputs.h"

#include <gtest/gtest.h>

#include "internal/hal/dio2/convert.h"

namespace nav::tools::dio2_standin {
namespace {

TEST(StandInTest, EventLines) {
  auto inputs = ParseEventLine(
      R"({"time":"2024-11-12T09:05:03.000Z","doorsLeftReleased":true,"doorsRightReleased":false,"nearStop":true,"speed":0.0})");
  ASSERT_TRUE(inputs.ok());
  EXPECT_EQ(*inputs, (Inputs{true, false, true}));
  EXPECT_FALSE(ParseEventLine(R"({"doorsLeftReleased":true,"nearStop":true})").ok());
  EXPECT_FALSE(ParseEventLine(R"({"doorsLeftReleased":1,"doorsRightReleased":false,"nearStop":true})").ok());
  EXPECT_FALSE(ParseEventLine("not json").ok());
}

TEST(StandInTest, TheServiceReadsTheMessageAsTheInputs) {
  const auto time = std::chrono::system_clock::now();
  auto message = hal::dio2::Decode(MessageBody({true, false, true}, time, "1234", 7, "DIO2"));
  ASSERT_TRUE(message.ok()) << message.error().Text();
  EXPECT_FALSE(hal::dio2::Validate(*message, "1234"));
  EXPECT_EQ(message->Header.SequenceNumber, 7);
  auto converted = hal::dio2::ConvertBody(message->Body);
  ASSERT_FALSE(converted.err);
  ASSERT_EQ(converted.doorslocked.size(), 2U);
  EXPECT_EQ(converted.doorslocked[0].StringValue(), "Unlocked") << "released on the left";
  EXPECT_EQ(converted.doorslocked[1].StringValue(), "Locked");
  ASSERT_EQ(converted.nearstop.size(), 1U);
  EXPECT_EQ(converted.nearstop[0].StringValue(), "Stopped");
  EXPECT_TRUE(converted.nearstop[0].IsValid());
}

}  // namespace
}  // namespace nav::tools::dio2_standin
