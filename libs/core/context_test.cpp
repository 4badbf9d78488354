/*
 * Exercises cancellation, deadlines, callbacks and values of Context, mostly through what a caller
 * can see: Done, Err, Cause and the number of pending callbacks. Cancelling runs the registered
 * callbacks on the calling thread, so the single-threaded cases can check children right after the
 * call without waiting. The threaded cases use atomics or joins to fix the order they need.
 * PendingCallbacks returning to zero is how the tests show that children do not pile up on a
 * long-lived parent.
 */
#include "libs/core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace core {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundIsNeverCancelled) {
  Context ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  EXPECT_FALSE(ctx.Cause());
  EXPECT_FALSE(ctx.WaitFor(1ms));
  int runs = 0;
  // Background has no cancel state, so OnDone drops the callback and hands back an empty
  // registration.
  DoneRegistration registration = ctx.OnDone([&] { ++runs; });
  EXPECT_FALSE(registration.Active());
  EXPECT_EQ(runs, 0);
}

TEST(ContextTest, PlainCancelReportsContextCanceled) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  cancel();
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(ctx.Err(), ErrCanceled);
  EXPECT_EQ(ctx.Err().Text(), "context canceled");
  EXPECT_EQ(ctx.Cause(), ErrCanceled);
}

TEST(ContextTest, GivenCauseIsKeptAndSecondCancelDoesNothing) {
  const Error signal = New("signal received");
  auto [ctx, cancel] = WithCancelCause(Context::Background());
  int fired = 0;
  DoneRegistration registration = ctx.OnDone([&] { ++fired; });
  cancel(signal);
  // Cancel returns early once the state is done, so neither the cause nor the callback count
  // changes.
  cancel(New("later"));
  EXPECT_EQ(ctx.Err(), ErrCanceled);
  EXPECT_EQ(ctx.Cause(), signal);
  EXPECT_EQ(fired, 1);

  auto [plain, cancel_plain] = WithCancelCause(Context::Background());
  // An empty Error tests as false, and Cancel then stores the error itself as the cause.
  cancel_plain(Error());
  EXPECT_EQ(plain.Cause(), ErrCanceled);
}

TEST(ContextTest, ChildrenFireWithParentNotTheOtherWay) {
  const Error cause = New("shutdown");
  auto [parent, cancel_parent] = WithCancelCause(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  // This also takes the sibling's callback off the parent, and its own cause is already set. That
  // is why it still reports ErrCanceled after the parent is cancelled with another cause.
  cancel_sibling();
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(child.Done());

  cancel_parent(cause);
  for (const Context& ctx : {child, grandchild}) {
    EXPECT_TRUE(ctx.Done());
    EXPECT_EQ(ctx.Err(), ErrCanceled);
    EXPECT_EQ(ctx.Cause(), cause);
  }
  EXPECT_EQ(sibling.Cause(), ErrCanceled);

  // OnDone on a cancelled parent runs its callback at once, inside WithCancel, so the child is
  // returned already cancelled with the parent's cause.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_TRUE(late.Done());
  EXPECT_EQ(late.Cause(), cause);
}

TEST(ContextTest, GrandchildFiresWithGrandparentWhenTheMiddleContextIsGone) {
  auto [root, cancel_root] = WithCancel(Context::Background());
  Context grandchild;
  {
    // Both the middle context and its cancel function go away with this block, and the function
    // holds just a weak pointer. The grandchild's state owns the middle state, which keeps the
    // link up to root unbroken.
    auto [middle, cancel_middle] = WithCancelCause(root);
    grandchild = WithTimeout(middle, 1h).first;
  }
  EXPECT_FALSE(grandchild.Done());
  cancel_root();
  EXPECT_TRUE(grandchild.Done());
  EXPECT_EQ(grandchild.Err(), ErrCanceled);
  EXPECT_EQ(root.PendingCallbacks(), 0u);
}

TEST(ContextTest, FinishedChildrenLeaveNothingOnTheParent) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  for (int i = 0; i < 1000; ++i) {
    auto [child, cancel_child] = WithCancel(parent);
    cancel_child();
  }
  EXPECT_EQ(parent.PendingCallbacks(), 0u);

  // A child that is dropped without being cancelled unregisters as well.
  for (int i = 0; i < 1000; ++i) {
    // Dropping the child destroys its state, which stops the one-hour timer and unregisters from
    // the parent. The registration holds a weak pointer and so does not keep that state alive.
    auto [child, cancel_child] = WithTimeout(parent, 1h);
    DoneRegistration registration = child.OnDone([] {});
  }
  EXPECT_EQ(parent.PendingCallbacks(), 0u);

  {
    auto [child, cancel_child] = WithCancel(parent);
    EXPECT_EQ(parent.PendingCallbacks(), 1u);
  }
  EXPECT_EQ(parent.PendingCallbacks(), 0u);
}

TEST(ContextTest, RacingCancelsAndChildrenSettle) {
  for (int round = 0; round < 200; ++round) {
    auto [parent, cancel_parent] = WithCancel(Context::Background());
    std::vector<std::pair<Context, CancelFunc>> children;
    // The vector is touched by this thread alone until join. A child made before the parent's
    // cancel is fired by it, one made after is born cancelled, and one cancelled from both sides
    // keeps whichever came first.
    std::thread creator([&, parent = parent] {
      for (int i = 0; i < 20; ++i) children.push_back(WithCancel(parent));
      for (auto& [child, cancel_child] : children) cancel_child();
    });
    std::thread canceller([cancel_parent = cancel_parent] { cancel_parent(); });
    creator.join();
    canceller.join();
    for (auto& [child, cancel_child] : children) EXPECT_TRUE(child.Done());
    EXPECT_EQ(parent.PendingCallbacks(), 0u);
  }
}

TEST(ContextTest, OnDoneRunsOnceAndNotAfterReset) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int kept = 0;
  int reset = 0;
  DoneRegistration keep = ctx.OnDone([&] { ++kept; });
  DoneRegistration drop = ctx.OnDone([&] { ++reset; });
  drop.Reset();
  EXPECT_EQ(ctx.PendingCallbacks(), 1u);
  cancel();
  cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(reset, 0);

  int late = 0;
  DoneRegistration after = ctx.OnDone([&] { ++late; });
  EXPECT_EQ(late, 1);
  EXPECT_FALSE(after.Active());
}

TEST(ContextTest, CallbackMayUnregisterItselfAndCancelOthers) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto [other, cancel_other] = WithCancel(Context::Background());
  DoneRegistration self;
  // Assigned after its declaration because the callback refers to self. Reset inside the callback
  // sees that it is on the cancelling thread and returns; waiting for the callback to finish would
  // block on itself.
  self = ctx.OnDone([&, cancel_other = cancel_other] {
    self.Reset();
    cancel_other();
  });
  cancel();
  EXPECT_TRUE(other.Done());
}

TEST(ContextTest, ResetWaitsForACallbackRunningElsewhere) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<bool> entered = false;
  std::atomic<bool> release = false;
  std::atomic<bool> finished = false;
  DoneRegistration registration = ctx.OnDone([&] {
    entered = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread canceller([cancel = cancel] { cancel(); });
  while (!entered) std::this_thread::yield();

  std::atomic<bool> reset_returned = false;
  std::thread resetter([&] {
    registration.Reset();
    EXPECT_TRUE(finished);
    reset_returned = true;
  });
  // Gives Reset time to return early if it did not wait. The callback cannot finish before release
  // is set, so the check below holds however the threads are scheduled.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(reset_returned);
  release = true;
  resetter.join();
  canceller.join();
  EXPECT_TRUE(reset_returned);
}

TEST(ContextTest, WaitEndsOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] { cancel(); });
  // The cancel may land before or after this call. Wait tests the done flag under the lock, so an
  // early cancel is not missed.
  ctx.Wait();
  EXPECT_TRUE(ctx.WaitFor(0ns));
  canceller.join();
}

TEST(ContextTest, TimeoutCancelsWithDeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 2ms);
  // Ten seconds is a ceiling for a slow machine; the wait ends when the 2 ms timer fires.
  ASSERT_TRUE(ctx.WaitFor(10s));
  EXPECT_EQ(ctx.Err(), ErrDeadlineExceeded);
  EXPECT_EQ(ctx.Err().Text(), "context deadline exceeded");
  cancel();
  EXPECT_EQ(ctx.Err(), ErrDeadlineExceeded);

  // Huge timeouts mean "practically never", not an overflow into the past.
  auto [never, cancel_never] = WithTimeout(Context::Background(), std::chrono::nanoseconds::max());
  EXPECT_FALSE(never.WaitFor(1ms));
  cancel_never();
  // The context is already done, so this returns at once, and DeadlineAfter caps the huge wait
  // before adding it to the current time.
  EXPECT_TRUE(never.WaitFor(std::chrono::nanoseconds::max()));

  auto [early, cancel_early] = WithTimeout(Context::Background(), 1h);
  cancel_early();
  EXPECT_EQ(early.Err(), ErrCanceled);

  // A timeout that is not positive cancels the child before WithTimeout returns, and no timer is
  // started.
  auto [expired, cancel_expired] = WithTimeout(Context::Background(), 0ns);
  EXPECT_TRUE(expired.Done());
  EXPECT_EQ(expired.Err(), ErrDeadlineExceeded);

  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithTimeout(parent, 1h);
  // The child takes over the parent's error, so it reports a plain cancel although it has a
  // deadline of its own.
  cancel_parent();
  EXPECT_EQ(child.Err(), ErrCanceled);
}

TEST(ContextTest, ValuesAreScopedByKeyAndNearestWins) {
  // Lookup compares key addresses, not the names, so each key must be one object that outlives its
  // use; static gives it that.
  static const ContextKey<std::string> kName{"name"};
  static const ContextKey<std::string> kOther{"other"};
  static const ContextKey<int> kPort{"port"};
  Context base = Context::Background().WithValue(kName, std::string("outer")).WithValue(kPort, 5011);
  // Adds a node in front of the chain that base still points to. The search starts at the newest
  // node, so inner finds its own name first and falls through to the shared port.
  Context inner = base.WithValue(kName, std::string("inner"));

  ASSERT_NE(inner.Value(kName), nullptr);
  EXPECT_EQ(*inner.Value(kName), "inner");
  EXPECT_EQ(*base.Value(kName), "outer");
  EXPECT_EQ(*inner.Value(kPort), 5011);
  EXPECT_EQ(inner.Value(kOther), nullptr);

  auto [cancellable, cancel] = WithCancel(inner);
  EXPECT_EQ(*cancellable.Value(kName), "inner");
}

}  // namespace
}  // namespace core
