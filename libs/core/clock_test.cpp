/*
 * Checks tickers and sleeps on a hand-driven clock and on the system clock. The fake cases move
 * time with Advance and compare ticks with exact offsets from the start, while the real case can
 * compare order alone. Where a second thread sleeps, the test waits until Sleepers counts it
 * before it moves time or cancels.
 */
#include "libs/core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace core {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, MovesOnlyWhenAdvanced) {
  FakeClock clock;
  TimePoint start = clock.Now();
  EXPECT_EQ(clock.Now(), start);
  clock.Advance(1500ms);
  EXPECT_EQ(clock.Now(), start + 1500ms);
}

TEST(FakeClockTest, TickerDropsMissedTicksAndKeepsItsSchedule) {
  FakeClock clock;
  TimePoint start = clock.Now();
  auto ticker = clock.NewTicker(1s);

  clock.Advance(999ms);
  EXPECT_EQ(ticker->C()->TryRecv(), std::nullopt);
  clock.Advance(1ms);
  EXPECT_EQ(ticker->C()->TryRecv(), start + 1s);

  // Five periods pass unread: one tick waits, the others are gone.
  clock.Advance(5500ms);
  // The jump from 1 s to 6.5 s crosses the ticks due at 2, 3, 4, 5 and 6 s. The one read here
  // carries the time the clock landed on, not a due time.
  EXPECT_EQ(ticker->C()->TryRecv(), start + 6500ms);
  EXPECT_EQ(ticker->C()->TryRecv(), std::nullopt);
  // The next tick is still due on the original grid (7 s), not a period after the late read.
  clock.Advance(500ms);
  EXPECT_EQ(ticker->C()->TryRecv(), start + 7s);

  ticker->Stop();
  clock.Advance(10s);
  EXPECT_EQ(ticker->C()->TryRecv(), std::nullopt);
}

TEST(FakeClockTest, SleepEndsOnAdvanceOrCancel) {
  FakeClock clock;
  std::atomic<bool> woke = false;
  // Starts true, so the false seen later must come from Sleep. A plain bool will do because it is
  // read after join; woke is read while the thread may still run.
  bool cancelled = true;
  std::thread sleeper([&] {
    cancelled = clock.Sleep(Context::Background(), 10s);
    woke = true;
  });
  while (clock.Sleepers() == 0) std::this_thread::yield();
  clock.Advance(9s);
  EXPECT_FALSE(woke);
  EXPECT_EQ(clock.Sleepers(), 1u);
  clock.Advance(1s);
  sleeper.join();
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(clock.Sleepers(), 0u);

  auto [ctx, cancel] = WithCancel(Context::Background());
  // No advance follows, so a return from this longest possible sleep must come from cancel.
  std::thread cancelled_sleeper([&, ctx = ctx] { cancelled = clock.Sleep(ctx, std::chrono::nanoseconds::max()); });
  while (clock.Sleepers() == 0) std::this_thread::yield();
  cancel();
  cancelled_sleeper.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(ctx.PendingCallbacks(), 0u);

  EXPECT_FALSE(clock.Sleep(Context::Background(), 0s));
}

TEST(ClockTest, NonPositivePeriodIsRefused) {
  FakeClock fake;
  for (Clock* clock : {static_cast<Clock*>(&fake), &SystemClock()}) {
    EXPECT_THROW(clock->NewTicker(0s), std::invalid_argument);
    EXPECT_THROW(clock->NewTicker(-1s), std::invalid_argument);
  }
}

TEST(SystemClockTest, TickerDelivers) {
  TimePoint before = SystemClock().Now();
  auto ticker = SystemClock().NewTicker(1ms);
  auto first = ticker->C()->RecvFor(Context::Background(), 10s);
  auto second = ticker->C()->RecvFor(Context::Background(), 10s);
  ticker->Stop();
  ASSERT_TRUE(first && second);
  EXPECT_GE(*first, before);
  EXPECT_GT(*second, *first);

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(SystemClock().Sleep(ctx, 1h));
}

}  // namespace
}  // namespace core
