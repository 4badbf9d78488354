#include "pkg/amqp/resolve.h"

#include <gtest/gtest.h>

#include <memory>

#include "pkg/env/scoped_env.h"

namespace nav::amqp {
namespace {

struct WithRSU {
  uint32_t rsu;
  uint32_t GetRSU() const { return rsu; }
};

TEST(ResolveFunctionTest, EnvironmentNumberIsReadOncePerTemplate) {
  env::ScopedEnv env;
  env.Set("KAVO_RSU_NR", "1234");
  auto resolve = NewResolveFunction<int>(ResolveMethodEnv);
  EXPECT_EQ(*resolve("t/{{.RSU}}/x", 0), "t/1234/x");
  env.Set("KAVO_RSU_NR", "999");
  EXPECT_EQ(*resolve("t/{{.RSU}}/x", 0), "t/1234/x") << "resolved once for the life of the sender";
  EXPECT_EQ(*resolve("u/{{.RSU}}", 0), "u/999") << "another template is resolved on its own";
  EXPECT_EQ(*NewResolveFunction<int>(ResolveMethodEnv)("t/{{.RSU}}/x", 0), "t/999/x") << "each sender has its cache";
}

TEST(ResolveFunctionTest, EnvironmentFailuresAreNotKept) {
  env::ScopedEnv env;
  env.Unset("KAVO_RSU_NR");
  auto resolve = NewResolveFunction<int>(ResolveMethodEnv);
  auto missing = resolve("t/{{.RSU}}", 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "No KAVO_RSU_NR defined");
  env.Set("KAVO_RSU_NR", "42");
  EXPECT_TRUE(resolve("t/{{.Other}}", 0).error().Is(ErrTemplateExecute));
  EXPECT_EQ(*resolve("t/{{.RSU}}", 0), "t/42");
}

TEST(ResolveFunctionTest, DataAndNone) {
  auto by_value = NewResolveFunction<WithRSU>(ResolveMethodData);
  EXPECT_EQ(*by_value("t/{{.RSU}}", WithRSU{7}), "t/7");
  EXPECT_EQ(*by_value("t/{{.RSU}}", WithRSU{8}), "t/8") << "resolved at every call";

  auto by_handle = NewResolveFunction<std::shared_ptr<WithRSU>>(ResolveMethodData);
  EXPECT_EQ(*by_handle("t/{{.RSU}}", std::make_shared<WithRSU>(WithRSU{9})), "t/9");
  EXPECT_EQ(by_handle("t/{{.RSU}}", nullptr).error().Text(), "state is nil");

  auto without = NewResolveFunction<int>(ResolveMethodData)("t/{{.RSU}}", 0);
  ASSERT_FALSE(without.ok());
  EXPECT_TRUE(without.error().Is(ErrNoHasRSU));
  EXPECT_EQ(without.error().Text(), "data does not implement HasRSU");

  for (auto method : {ResolveMethodNone, static_cast<ResolveMethod>(17)}) {
    EXPECT_EQ(*NewResolveFunction<int>(method)("t/{{.RSU}}", 0), "t/{{.RSU}}");
  }
}

}  // namespace
}  // namespace nav::amqp
