#include "pkg/proto_helper/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace nav::proto_helper {
namespace {

TEST(UTF8Test, Validates) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"GNSS1", true},
      {"\xc3\xa9t\xc3\xa9", true},           // été
      {"\xe2\x82\xac", true},                // euro sign
      {"\xf0\x9f\x9a\x86", true},            // train, four bytes
      {"\xf4\x8f\xbf\xbf", true},            // U+10FFFF
      {std::string("a\0b", 3), true},
      {"\xff", false},
      {"\xc3", false},                       // cut short
      {"\xc0\xaf", false},                   // overlong
      {"\xe0\x80\xaf", false},               // overlong
      {"\xed\xa0\x80", false},               // surrogate
      {"\xf4\x90\x80\x80", false},           // past U+10FFFF
      {"\xe2\x28\xa1", false},               // bad continuation
      {"\xf0\x9f\x9a", false},               // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace nav::proto_helper
