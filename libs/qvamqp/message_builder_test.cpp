#include "libs/qvamqp/message_builder.h"

#include <gtest/gtest.h>
#include <proton/codec/vector.hpp>

#include <functional>

#include "libs/qvamqp/connection.h"

namespace qvamqp {
namespace {

using namespace std::chrono_literals;

constexpr char kBody[] = R"({"name":"probe"})";
constexpr char kContentType[] = "application/json; proto=google.protobuf.Type";

TEST(MessageBuilderTest, BuildFailsWithoutRequiredParts) {
  struct Case {
    const char* name;
    std::function<void(MessageBuilder&)> fill;
    core::Error want;
  };
  const Case cases[] = {
      {"empty", [](MessageBuilder&) {}, ErrNoProperties},
      {"header only", [](MessageBuilder& b) { b.WithPriority(4).WithTTL(30s); }, ErrNoProperties},
      {"value payload only", [](MessageBuilder& b) { b.WithPayload(proton::value(7)); }, ErrNoProperties},
      {"payload without subject", [](MessageBuilder& b) { b.WithBody(kBody, kContentType); }, ErrMissingSubject},
      {"address and payload", [](MessageBuilder& b) { b.WithTo("pubsub/a").WithBody(kBody, kContentType); },
       ErrMissingSubject},
      {"subject without payload", [](MessageBuilder& b) { b.WithSubject("gnss.v1.0.0"); }, ErrMissingPayload},
  };
  for (const auto& c : cases) {
    MessageBuilder builder;
    c.fill(builder);
    auto built = builder.Build();
    ASSERT_FALSE(built.ok()) << c.name;
    EXPECT_TRUE(built.error().Is(c.want)) << c.name << ": " << built.error().Text();
  }
}

TEST(MessageBuilderTest, TextBodyAndEveryPart) {
  core::FakeClock clock;
  auto created = core::TimePoint(1'700'000'123'456ms);
  auto built = MessageBuilder(clock)
                   .WithTo("pubsub/kavo/onrsu/qel/gnss/basic")
                   .WithSubject("gnss.v1.0.0")
                   .WithCreationTimestamp(created)
                   .WithPriority(NormalMessagePriority)
                   .WithTTL(30s)
                   .WithBody(kBody, kContentType)
                   .Build();
  ASSERT_TRUE(built.ok()) << built.error().Text();
  const Message& m = *built;
  EXPECT_EQ(m.to(), "pubsub/kavo/onrsu/qel/gnss/basic");
  EXPECT_EQ(m.subject(), "gnss.v1.0.0");
  EXPECT_EQ(m.creation_time().milliseconds(), 1'700'000'123'456);
  EXPECT_EQ(m.priority(), 4);
  EXPECT_EQ(m.ttl().milliseconds(), 30000);
  EXPECT_EQ(m.content_type(), "application/json; proto=google.protobuf.Type");
  ASSERT_EQ(m.body().type(), proton::STRING);
  EXPECT_EQ(proton::get<std::string>(m.body()), kBody);
  EXPECT_FALSE(m.Delivery().has_value());
}

TEST(MessageBuilderTest, CreationTimeDefaultsToNowAndBuilderStartsOver) {
  core::FakeClock clock;
  MessageBuilder builder(clock);
  auto built = builder.WithSubject("s").WithPayload(nlohmann::json{{"a", 1}}).Build();
  ASSERT_TRUE(built.ok()) << built.error().Text();
  EXPECT_EQ(built->creation_time().milliseconds(),
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch()).count());
  EXPECT_EQ(built->content_type(), "application/json");
  EXPECT_EQ(proton::get<std::string>(built->body()), R"({"a":1})");

  auto again = builder.Build();
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().Is(ErrNoProperties));
}

TEST(MessageBuilderTest, PlainValuesTravelAsLists) {
  auto scalar = NewMessageBuilder().WithSubject("s").WithPayload(proton::value(42)).Build();
  ASSERT_TRUE(scalar.ok());
  std::vector<proton::value> items;
  proton::get(scalar->body(), items);
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(proton::get<int>(items[0]), 42);
  EXPECT_EQ(scalar->content_type(), "");

  proton::value list = std::vector<proton::value>{proton::value("a"), proton::value("b")};
  auto listed = NewMessageBuilder().WithSubject("s").WithPayload(list).Build();
  ASSERT_TRUE(listed.ok());
  items.clear();
  proton::get(listed->body(), items);
  EXPECT_EQ(items.size(), 2U);
}

}  // namespace
}  // namespace qvamqp
