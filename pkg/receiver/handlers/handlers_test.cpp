/*
 * Runs the handlers as small chains that end in a real queue, so that each test can look at both
 * the returned error and what was delivered. Decoding is driven by a table of messages; the
 * envelope and queue handlers are called directly, including with a null next handler or queue.
 */
#include "pkg/receiver/handlers/handlers.h"

#include <gtest/gtest.h>

#include "navigation/train/onrsu/speed.pb.h"

namespace nav::receiver::handlers {
namespace {

using namespace std::chrono_literals;
using Speed = qel::navigation::train::onrsu::Speed;

// Builds a message in which a property can be left out altogether: nullopt leaves the subject
// unset, and an empty content type is not set either.
MessagePtr Message(std::optional<std::string> subject, const std::string& content_type, const std::string& body) {
  auto message = std::make_shared<qvamqp::Message>();
  if (subject) message->subject(*subject);
  if (!content_type.empty()) message->content_type(content_type);
  message->body(body);
  return message;
}

TEST(UnmarshalProtoTest, DecodesOrSkipsOrFails) {
  const std::string speed_type = "application/json; proto=qel.navigation.train.onrsu.Speed";
  // 12.5 has an exact binary form, so the float can be compared for equality later.
  const std::string good = R"({"speed": 12.5, "source": "dako"})";
  struct Case {
    std::string name;
    std::string subject;  // expected by the handler
    MessagePtr message;
    std::string error;    // empty: no error
    bool delivered;
  };
  // An error of "*" accepts any failure, for cases where the wording comes from the decoder. The
  // skipped subject is the one case with neither an error nor a delivery.
  const std::vector<Case> cases = {
      {"decoded", "speed.v1", Message("speed.v1", speed_type, good), "", true},
      {"any subject without one expected", "", Message(std::nullopt, speed_type, good), "", true},
      {"other subject is skipped", "speed.v1", Message("other.v1", speed_type, good), "", false},
      {"missing message", "speed.v1", nullptr, "message is nil", false},
      {"missing subject", "speed.v1", Message(std::nullopt, speed_type, good), "message subject is empty or nil", false},
      {"no content type", "", Message(std::nullopt, "", good), "no ContentType property", false},
      {"no proto header", "", Message(std::nullopt, "application/json", good), "no proto header", false},
      {"another type", "", Message(std::nullopt, "application/json; proto=qel.navigation.train.onrsu.Position", good),
       "mismatch in proto header. Required: qel.navigation.train.onrsu.Speed, Actual: "
       "qel.navigation.train.onrsu.Position",
       false},
      {"unknown member", "", Message(std::nullopt, speed_type, R"({"speed": 1, "colour": "red"})"), "*", false},
      {"not JSON", "", Message(std::nullopt, speed_type, "{"), "*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue for each case keeps deliveries apart, and its single slot lets the handler send
    // without waiting for a reader.
    auto queue = core::MakeChannel<Speed>(1);
    auto [ctx, err] = UnmarshalProto<Speed>(c.subject, ToChannel(queue))->Handle(core::Context::Background(), c.message);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Text();
    } else if (c.error == "*") {
      EXPECT_TRUE(err);
    } else {
      EXPECT_EQ(err.Text(), c.error);
    }
    // Checked for failing cases too, so a message that was passed on in spite of an error is
    // noticed.
    auto delivered = queue->TryRecv();
    EXPECT_EQ(delivered.has_value(), c.delivered);
    if (delivered) {
      EXPECT_EQ(delivered->speed(), 12.5f);
    }
  }
  EXPECT_FALSE(UnmarshalProto<Speed>("", nullptr)->Handle(core::Context::Background(), Message(std::nullopt, speed_type, good)).err)
      << "without a next handler the decoded message is dropped";
}

TEST(EnveloperTest, WrapsForTheQueue) {
  auto queue = core::MakeChannel<tracing::Envelope<int>>(1);
  EXPECT_FALSE(Enveloper<int>(ToChannel(queue))->Handle(core::Context::Background(), 5).err);
  EXPECT_EQ(queue->TryRecv()->Data(), 5);
  // With no next handler the value is dropped without an error, unlike a null queue in ToChannel.
  EXPECT_FALSE(Enveloper<int>(nullptr)->Handle(core::Context::Background(), 5).err);
}

TEST(ToChannelTest, MissingFullAndClosedQueues) {
  EXPECT_EQ(ToChannel<int>(nullptr)->Handle(core::Context::Background(), 1).err.Text(), "channel is nil");

  auto queue = core::MakeChannel<int>(1);
  auto handler = ToChannel(queue);
  // Fills the only slot, so the next send has to wait.
  EXPECT_FALSE(handler->Handle(core::Context::Background(), 1).err);
  // Nobody reads from the queue, so the deadline is what ends the second send.
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), 20ms);
  EXPECT_EQ(handler->Handle(ctx, 2).err, core::ErrDeadlineExceeded) << "a full queue waits as long as allowed";
  cancel();
  // The queue still holds the first value, and the background context has no deadline, so it is
  // the closing that makes the last send return.
  queue->Close();
  EXPECT_TRUE(handler->Handle(core::Context::Background(), 3).err);
}

}  // namespace
}  // namespace nav::receiver::handlers
