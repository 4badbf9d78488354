#include "pkg/amqp/template.h"

#include <gtest/gtest.h>

namespace nav::amqp {
namespace {

TEST(ParseDestinationTemplateTest, ResolvesOrFails) {
  struct Case {
    std::string name;
    std::string topic_template;
    std::string topic;           // when it resolves
    const core::Error* failure;  // when it fails
    std::string text;            // the failure's text
  };
  const std::vector<Case> cases = {
      {"no action", "pubsub/kavo/onrsu/qel/gnss/basic", "pubsub/kavo/onrsu/qel/gnss/basic", nullptr, ""},
      {"between segments", "pubsub/kavo/toshore/{{.RSU}}/qel/gnss/full", "pubsub/kavo/toshore/2345/qel/gnss/full",
       nullptr, ""},
      {"blanks inside", "a/{{ .RSU\t}}/b", "a/2345/b", nullptr, ""},
      {"twice", "{{.RSU}}-{{.RSU}}", "2345-2345", nullptr, ""},
      {"closing braces alone are text", "a}}b", "a}}b", nullptr, ""},
      {"empty", "", "", nullptr, ""},
      {"unclosed", "pubsub/{{.RSU", "", &ErrTemplateParse, "template: destination:1: unclosed action"},
      {"empty action", "a/{{ }}", "", &ErrTemplateParse, "template: destination:1: missing value for command"},
      {"not a field", "a/{{RSU}}", "", &ErrTemplateParse, "template: destination:1: unexpected \"RSU\" in command"},
      {"bad field", "a/{{.R-S}}", "", &ErrTemplateParse, "template: destination:1: bad field reference \".R-S\""},
      {"parse error wins", "{{.Other}}/{{.RSU", "", &ErrTemplateParse, "template: destination:1: unclosed action"},
      {"other member", "pubsub/{{.Other}}/x", "", &ErrTemplateExecute,
       "template: destination:1:9: executing \"destination\" at <.Other>: can't evaluate field Other in destination "
       "data"},
      {"member of the number", "a\nb/{{.RSU.Nr}}", "", &ErrTemplateExecute,
       "template: destination:2:4: executing \"destination\" at <.RSU.Nr>: can't evaluate field Nr in type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto topic = parseDestinationTemplate(c.topic_template, "2345");
    if (!c.failure) {
      ASSERT_TRUE(topic.ok()) << topic.error().Text();
      EXPECT_EQ(*topic, c.topic);
    } else {
      ASSERT_FALSE(topic.ok());
      EXPECT_TRUE(topic.error().Is(*c.failure));
      EXPECT_EQ(topic.error().Text(), c.text);
    }
  }
}

}  // namespace
}  // namespace nav::amqp
