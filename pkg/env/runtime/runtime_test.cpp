#include "pkg/env/runtime/runtime.h"

#include <gtest/gtest.h>

#include "pkg/env/scoped_env.h"

namespace nav::env::runtime {
namespace {

TEST(RuntimeTest, EnvironmentNameFromCITrainFlagOrENV) {
  struct Case {
    std::optional<std::string> ci_train;
    std::optional<std::string> env;
    const char* want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "Production", "production"},
      {"no", "TEST", "test"},
      {"yes", "TEST", "fip"},
      {" true ", std::nullopt, "fip"},
  };
  for (const Case& c : cases) {
    ScopedEnv scope;
    scope.Set("KAVO_RSU_CI_TRAIN", c.ci_train).Set("ENV", c.env);
    EXPECT_EQ(GetEnvironmentName(), c.want) << c.ci_train.value_or("<unset>") << " " << c.env.value_or("<unset>");
  }
}

}  // namespace
}  // namespace nav::env::runtime
