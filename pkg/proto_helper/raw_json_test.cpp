/*
 * Checks the parser from both sides: a nested document whose leaves must come back character for
 * character while its keys are decoded, and a list of malformed texts that must all fail.
 */
#include "pkg/proto_helper/raw_json.h"

#include <gtest/gtest.h>

#include <string>

namespace nav::proto_helper {
namespace {

TEST(RawJSONTest, KeepsLeafTextAndResolvesKeys) {
  // The raw literal passes the backslashes on to the parser, and the spaces at both ends exercise
  // the skipping around the root.
  const std::string text = R"( {"a\u00e9\"":[1.50, -0, "x\"y", null], "\ud83d\ude86" : {"b":1e+21}} )";
  auto tree = ParseRawJSON(text);
  ASSERT_TRUE(tree.ok()) << tree.error().Text();
  ASSERT_EQ(tree->members.size(), 2U);
  EXPECT_EQ(tree->members[0].key, "a\xc3\xa9\"");
  EXPECT_EQ(tree->members[0].key_text, R"("a\u00e9\"")");
  const RawJSON& list = tree->members[0].value;
  ASSERT_EQ(list.items.size(), 4U);
  EXPECT_EQ(list.items[0].text, "1.50");
  EXPECT_EQ(list.items[1].text, "-0");
  EXPECT_EQ(list.items[2].text, R"("x\"y")");
  EXPECT_EQ(tree->members[1].key, "\xf0\x9f\x9a\x86");
  ASSERT_EQ(tree->members[1].value.members.size(), 1U);
  EXPECT_EQ(tree->members[1].value.members[0].value.text, "1e+21");
}

TEST(RawJSONTest, RefusesMalformedText) {
  // The brackets balance, so only the depth limit can refuse this text.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& text : {std::string(""), std::string("{"), std::string(R"({"a" 1})"),
                                  std::string(R"({"a":1,})"), std::string(R"(["abc)"), std::string(R"("\x")"),
                                  std::string(R"("\u12")"), std::string("[1] 2"), std::string("{1:2}"), deep}) {
    EXPECT_FALSE(ParseRawJSON(text).ok()) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace nav::proto_helper
