#include "libs/core/error.h"

#include <gtest/gtest.h>

#include "libs/core/result.h"

namespace core {
namespace {

const Error ErrBoom = New("boom");
const Error ErrOther = New("other");

TEST(ErrorTest, IdentityNotText) {
  Error same_text = New("boom");
  EXPECT_TRUE(ErrBoom.Is(ErrBoom));
  EXPECT_FALSE(same_text.Is(ErrBoom));
  EXPECT_FALSE(Is(Error(), ErrBoom));
  EXPECT_FALSE(Is(ErrBoom, Error()));
  EXPECT_FALSE(Error());
  EXPECT_EQ(Error().Text(), "");
}

TEST(ErrorTest, ErrorfWrapsEveryErrorArgument) {
  Error inner = Errorf("dial {}: {}", "ccu", ErrBoom);
  Error outer = Errorf("connect: {}", inner);
  EXPECT_EQ(outer.Text(), "connect: dial ccu: boom");
  EXPECT_TRUE(outer.Is(ErrBoom));
  EXPECT_TRUE(outer.Is(inner));
  EXPECT_FALSE(outer.Is(ErrOther));

  Error both = Errorf("{} and {}", ErrBoom, ErrOther);
  EXPECT_TRUE(both.Is(ErrBoom));
  EXPECT_TRUE(both.Is(ErrOther));

  Error with_nil = Errorf("cause: {}", Error());
  EXPECT_EQ(with_nil.Text(), "cause: <nil>");
  EXPECT_TRUE(with_nil.Causes().empty());
}

TEST(ErrorTest, JoinSeparatesByLineBreaksAndSkipsNil) {
  Error joined = Join({ErrBoom, Error(), Errorf("wrapped: {}", ErrOther)});
  EXPECT_EQ(joined.Text(), "boom\nwrapped: other");
  EXPECT_TRUE(joined.Is(ErrBoom));
  EXPECT_TRUE(joined.Is(ErrOther));
  EXPECT_TRUE(Errorf("outer: {}", joined).Is(ErrOther));

  EXPECT_FALSE(Join({Error(), Error()}));
  EXPECT_FALSE(Join(std::vector<Error>{}));
}

TEST(ErrorTest, Formats) {
  EXPECT_EQ(fmt::format("[{}]", ErrBoom), "[boom]");
  EXPECT_EQ(fmt::format("[{}]", Error()), "[<nil>]");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.error());

  Result<int> bad = Errorf("parse: {}", ErrBoom);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().Is(ErrBoom));
  EXPECT_EQ(bad.value_or(3), 3);

  Result<std::string> text = std::string("abc");
  EXPECT_EQ(text->size(), 3u);
}

}  // namespace
}  // namespace core
