#include "pkg/env/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pkg/env/scoped_env.h"

namespace nav::env {
namespace {

TEST(LookupEnvTest, CachesFoundValuesUntilUnsetenv) {
  ScopedEnv scope;
  scope.Set("NAV_ENV_TEST_CACHED", "first");
  EXPECT_EQ(LookupEnv("NAV_ENV_TEST_CACHED"), "first");

  ::setenv("NAV_ENV_TEST_CACHED", "second", 1);
  EXPECT_EQ(LookupEnv("NAV_ENV_TEST_CACHED"), "first");

  Unsetenv("NAV_ENV_TEST_CACHED");
  EXPECT_EQ(LookupEnv("NAV_ENV_TEST_CACHED"), "second");
  EXPECT_STREQ(std::getenv("NAV_ENV_TEST_CACHED"), "second");
}

TEST(LookupEnvTest, LooksUnsetVariablesUpAgainAndKeepsEmptyOnes) {
  ScopedEnv scope;
  scope.Unset("NAV_ENV_TEST_LATE");
  EXPECT_EQ(LookupEnv("NAV_ENV_TEST_LATE"), std::nullopt);
  ::setenv("NAV_ENV_TEST_LATE", "", 1);
  EXPECT_EQ(LookupEnv("NAV_ENV_TEST_LATE"), "");
}

TEST(LookupEnvTest, ConcurrentLookupsSeeTheSameValues) {
  ScopedEnv scope;
  for (int i = 0; i < 8; ++i) scope.Set("NAV_ENV_TEST_PAR_" + std::to_string(i), std::to_string(i));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int round = 0; round < 200; ++round) {
        int i = (round + t) % 8;
        if (LookupEnv("NAV_ENV_TEST_PAR_" + std::to_string(i)) != std::to_string(i)) ++wrong;
        if (round % 50 == 0) Unsetenv("NAV_ENV_TEST_PAR_" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(GetEnvOrDefaultBoolTest, ReadsTheAcceptedWordsAndFallsBack) {
  struct Case {
    std::optional<std::string> value;
    bool fallback;
    bool want;
  };
  const Case cases[] = {
      {std::nullopt, true, true}, {std::nullopt, false, false}, {"", true, true},      {"  ", false, false},
      {"yes", false, true},       {" yes ", false, true},       {"True", false, true}, {"1", false, true},
      {"NO", true, false},        {"false", true, false},       {"0", true, false},    {"\tno\n", true, false},
  };
  for (const Case& c : cases) {
    ScopedEnv scope;
    scope.Set("NAV_ENV_TEST_FLAG", c.value);
    EXPECT_EQ(GetEnvOrDefaultBool("NAV_ENV_TEST_FLAG", c.fallback), c.want) << c.value.value_or("<unset>");
  }
}

TEST(GetEnvOrDefaultBoolDeathTest, OtherWordsEndTheProcess) {
  for (const char* value : {"maybe", "y", "2", "on"}) {
    ScopedEnv scope;
    scope.Set("DISABLE_CCUCLIENT", value);
    EXPECT_EXIT(GetEnvOrDefaultBool("DISABLE_CCUCLIENT", false), testing::ExitedWithCode(1),
                "Found wrong value for DISABLE_CCUCLIENT. Expected YES, NO, TRUE, FALSE")
        << value;
  }
}

}  // namespace
}  // namespace nav::env
