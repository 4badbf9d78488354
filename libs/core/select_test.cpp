#include "libs/core/select.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace core {
namespace {

using namespace std::chrono_literals;

TEST(SelectTest, RunsTheReadyCase) {
  auto numbers = MakeChannel<int>(1);
  auto words = MakeChannel<std::string>(1);
  ASSERT_TRUE(words->TrySend("hello"));
  std::string got;
  int chosen = Select()
                   .Recv(numbers, [](int) { FAIL() << "nothing was sent here"; })
                   .Recv(words, [&](std::string word) { got = std::move(word); })
                   .Wait(Context::Background());
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(got, "hello");
}

TEST(SelectTest, ChoosesUniformlyAmongReadyInputs) {
  auto first = MakeChannel<int>(1);
  auto second = MakeChannel<int>(1);
  auto idle = MakeChannel<int>(1);
  constexpr int kRounds = 3000;
  int counts[3] = {};
  for (int i = 0; i < kRounds; ++i) {
    first->TrySend(1);
    second->TrySend(2);
    int chosen = Select()
                     .Recv(first, [](int) {})
                     .Recv(second, [](int) {})
                     .Recv(idle, [](int) {})
                     .Wait(Context::Background());
    ASSERT_GE(chosen, 0);
    ++counts[chosen];
  }
  EXPECT_EQ(counts[2], 0);
  // Expected 1500 each; the bounds are more than ten standard deviations away.
  EXPECT_GT(counts[0], 1200);
  EXPECT_GT(counts[1], 1200);
}

TEST(SelectTest, WakesOnPush) {
  auto first = MakeChannel<int>(1);
  auto second = MakeChannel<int>(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  int got = 0;
  std::thread pusher([&, ctx = ctx] {
    while (ctx.PendingCallbacks() == 0) std::this_thread::yield();  // the select is parked
    second->TrySend(7);
  });
  int chosen = Select()
                   .Recv(first, [&](int v) { got = v; })
                   .Recv(second, [&](int v) { got = v; })
                   .WaitFor(ctx, std::chrono::nanoseconds::max());
  pusher.join();
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(got, 7);
}

TEST(SelectTest, WakesOnCancelAndCancelWinsOverReadyInputs) {
  auto channel = MakeChannel<int>(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([&, ctx = ctx, cancel = cancel] {
    while (ctx.PendingCallbacks() == 0) std::this_thread::yield();
    cancel();
  });
  EXPECT_EQ(Select().Recv(channel, [](int) {}).Wait(ctx), Select::kCancelled);
  canceller.join();

  ASSERT_TRUE(channel->TrySend(1));
  EXPECT_EQ(Select().Recv(channel, [](int) {}).Wait(ctx), Select::kCancelled);
  EXPECT_EQ(channel->Size(), 1u);
  EXPECT_EQ(ctx.PendingCallbacks(), 0u);
}

TEST(SelectTest, AbsentOrClosedAndDrainedInputsAreNeverReady) {
  ChannelPtr<int> absent;
  auto closed = MakeChannel<int>(1);
  ASSERT_TRUE(closed->TrySend(1));
  closed->Close();
  Select select;
  select.Recv(absent, [](int) {}).Recv(closed, [](int) {});
  EXPECT_EQ(select.WaitFor(Context::Background(), 1ms), 1);
  EXPECT_EQ(select.WaitFor(Context::Background(), 1ms), Select::kTimedOut);
}

TEST(SelectTest, LeavesNothingBehindWhenACaseThrows) {
  auto channel = MakeChannel<int>(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  ASSERT_TRUE(channel->TrySend(1));
  EXPECT_THROW(Select().Recv(channel, [](int) { throw std::runtime_error("fault"); }).Wait(ctx),
               std::runtime_error);
  EXPECT_EQ(ctx.PendingCallbacks(), 0u);
  // The channel still works for the next select.
  std::thread pusher([channel] { channel->TrySend(2); });
  int got = 0;
  EXPECT_EQ(Select().Recv(channel, [&](int v) { got = v; }).Wait(ctx), 0);
  EXPECT_EQ(got, 2);
  pusher.join();
}

}  // namespace
}  // namespace core
