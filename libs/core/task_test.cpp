#include "libs/core/task.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <string>

#include "libs/core/channel.h"

namespace core {
namespace {

using namespace std::chrono_literals;

TEST(TaskTest, GoRunsTheBodyOnANamedThread) {
  auto names = MakeChannel<std::string>(1);
  Go("a-rather-long-task-name", [names] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    names->TrySend(name);
  });
  EXPECT_EQ(names->RecvFor(Context::Background(), 10s), "a-rather-long-t");
}

TEST(TaskGroupTest, WaitReturnsWhenEveryTaskIsDone) {
  TaskGroup group;
  EXPECT_TRUE(group.WaitFor(0s));
  group.Wait();

  auto release = MakeChannel<int>(3);
  constexpr int kTasks = 3;
  group.Add(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    Go("worker", [&group, release] {
      release->Recv(Context::Background());
      group.Done();
    });
  }
  EXPECT_EQ(group.Count(), kTasks);
  EXPECT_FALSE(group.WaitFor(1ms));
  for (int i = 0; i < kTasks; ++i) release->TrySend(i);
  EXPECT_TRUE(group.WaitFor(std::chrono::nanoseconds::max()));
  EXPECT_EQ(group.Count(), 0);
}

}  // namespace
}  // namespace core
