#include "pkg/receiver/metadata/metadata.h"

#include <gtest/gtest.h>
#include <proton/annotation_key.hpp>
#include <proton/symbol.hpp>

namespace nav::receiver::metadata {
namespace {

qvamqp::Message MessageTo(const std::string& to, std::optional<proton::value> repeated = std::nullopt) {
  qvamqp::Message message;
  message.to(to);
  if (repeated) message.message_annotations().put(proton::symbol("isRepeated"), *repeated);
  return message;
}

TEST(ExtractTest, TopicRSUAndRepeatFlag) {
  struct Case {
    std::string name;
    qvamqp::Message message;
    Metadata expected;
  };
  qvamqp::Message other_annotation = MessageTo("pubsub/kavo/onrsu/x");
  other_annotation.message_annotations().put(proton::symbol("other"), proton::value(true));
  const std::vector<Case> cases = {
      {"to-shore", MessageTo("pubsub/kavo/toshore/1234/qel/gnss/full", proton::value(true)),
       {{"topic", "pubsub/kavo/toshore/1234/qel/gnss/full"}, {"rsu", "1234"}, {"isRepeated", true}}},
      {"on-board", MessageTo("pubsub/kavo/onrsu/qel/gnss/basic", proton::value(false)),
       {{"topic", "pubsub/kavo/onrsu/qel/gnss/basic"}, {"isRepeated", false}}},
      {"to-shore without a number", MessageTo("pubsub/kavo/toshore/x/qel"), {{"topic", "pubsub/kavo/toshore/x/qel"}}},
      {"no to", MessageTo(""), {}},
      {"flag not a bool", MessageTo("t", proton::value(std::string("true"))), {{"topic", "t"}}},
      {"flag absent", other_annotation, {{"topic", "pubsub/kavo/onrsu/x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Context ctx = Extract(core::Context::Background(), c.message);
    EXPECT_EQ(GetAllContextMetadata(ctx), c.expected);
  }
}

TEST(MetadataTest, OneSetPerTaskKeepsLastValues) {
  core::Context task = ContextWithMetadata(core::Context::Background(), "receiver", std::string("r"));
  core::Context first = Extract(task, MessageTo("pubsub/kavo/toshore/1234/a", proton::value(true)));
  core::Context second = Extract(task, MessageTo("pubsub/kavo/onrsu/a"));
  ContextWithOperation(second, OperationHandle, false);
  EXPECT_EQ(GetAllContextMetadata(task), (Metadata{{"receiver", "r"},
                                                   {"topic", "pubsub/kavo/onrsu/a"},
                                                   {"rsu", "1234"},
                                                   {"isRepeated", true},
                                                   {"operation", OperationHandle},
                                                   {"status", metrics::prometheus::Status::kNOK}}))
      << "additions through derived contexts land in the task's set, and keys are never removed";
  EXPECT_EQ(ToString(*GetContextMetadata(task, "operation")), "handle");
  EXPECT_EQ(ToString(*GetContextMetadata(task, "status")), "nok");
  EXPECT_FALSE(GetContextMetadata(core::Context::Background(), "topic"));
}

TEST(SubstituteTest, TopicLabelAndMerge) {
  struct Case {
    std::string name;
    Metadata metadata;
    const Substitutions& substitutions;
    Metadata substituted;
    Metadata merged;
  };
  const std::string toshore = "pubsub/kavo/toshore/1234/qel/gnss/full", onrsu = "pubsub/kavo/onrsu/qel/gnss/basic";
  const std::vector<Case> cases = {
      {"label of a to-shore topic", {{"topic", toshore}}, TopicLabelSubstitution(),
       {{"topic", "pubsub/kavo/toshore/{{.RSU}}/qel/gnss/full"}}, {{"topic", "pubsub/kavo/toshore/{{.RSU}}/qel/gnss/full"}}},
      {"label of an on-board topic stays", {{"topic", onrsu}}, TopicLabelSubstitution(), {}, {{"topic", onrsu}}},
      {"rsu of an on-board topic is emptied and removed", {{"rsu", onrsu}, {"topic", onrsu}}, TopicToRSUSubstitution(),
       {{"rsu", ""}}, {{"topic", onrsu}}},
      {"values that are not text are skipped", {{"rsu", int64_t{5}}}, TopicToRSUSubstitution(), {}, {{"rsu", int64_t{5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Metadata substituted = Substitute(c.metadata, c.substitutions);
    EXPECT_EQ(substituted, c.substituted);
    Metadata merged = c.metadata;
    Merge(substituted, merged);
    EXPECT_EQ(merged, c.merged);
  }
}

}  // namespace
}  // namespace nav::receiver::metadata
