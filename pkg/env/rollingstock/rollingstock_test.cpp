#include "pkg/env/rollingstock/rollingstock.h"

#include <gtest/gtest.h>

#include "pkg/env/scoped_env.h"

namespace nav::env::rollingstock {
namespace {

TEST(RollingStockTest, NumberMustBeAnUnsigned32BitDecimal) {
  struct Case {
    const char* text;
    uint32_t want;
    const char* error;
  };
  const Case cases[] = {
      {"4711", 4711, ""},
      {"0", 0, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", 0, "strconv.ParseUint: parsing \"4294967296\": value out of range"},
      {"-1", 0, "strconv.ParseUint: parsing \"-1\": invalid syntax"},
      {"+1", 0, "strconv.ParseUint: parsing \"+1\": invalid syntax"},
      {" 12", 0, "strconv.ParseUint: parsing \" 12\": invalid syntax"},
      {"12a", 0, "strconv.ParseUint: parsing \"12a\": invalid syntax"},
      {"", 0, "strconv.ParseUint: parsing \"\": invalid syntax"},
  };
  for (const Case& c : cases) {
    ScopedEnv scope;
    scope.Set("KAVO_RSU_NR", c.text);
    EXPECT_EQ(GetRollingStockNumber(), c.text);
    core::Result<uint32_t> number = GetValidRollingStockNumber();
    if (*c.error == '\0') {
      ASSERT_TRUE(number.ok()) << c.text << ": " << number.error().Text();
      EXPECT_EQ(*number, c.want);
    } else {
      ASSERT_FALSE(number.ok()) << c.text;
      EXPECT_EQ(number.error().Text(), c.error);
    }
  }
}

TEST(RollingStockTest, TypeAndSubtypeAreUpperCased) {
  ScopedEnv scope;
  scope.Set("KAVO_RSU_TYPE", "Kesto wup").Unset("KAVO_RSU_TSB_SUBTYPE");
  EXPECT_EQ(GetRollingStockRSUType(), "KESTO WUP");
  EXPECT_EQ(GetRollingStockTrainSubType(), "");
  scope.Set("KAVO_RSU_TSB_SUBTYPE", "kesto_2");
  EXPECT_EQ(GetRollingStockTrainSubType(), "KESTO_2");
}

TEST(RollingStockDeathTest, MissingRequiredVariablesEndTheProcess) {
  ScopedEnv scope;
  scope.Unset("KAVO_RSU_TYPE").Unset("KAVO_RSU_NR");
  EXPECT_EXIT(GetRollingStockRSUType(), testing::ExitedWithCode(1), "No KAVO_RSU_TYPE defined");
  EXPECT_EXIT(GetRollingStockNumber(), testing::ExitedWithCode(1), "No KAVO_RSU_NR defined");
  EXPECT_EXIT(GetValidRollingStockNumber(), testing::ExitedWithCode(1), "No KAVO_RSU_NR defined");
}

}  // namespace
}  // namespace nav::env::rollingstock
