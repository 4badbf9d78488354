#include "libs/core/select.h"

#include "libs/core/deadline.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

namespace core {

// Tries the cases in a fresh random order: the first ready case of a uniform shuffle is a uniform
// choice among the ready ones.
int Select::TryAny() {
  thread_local std::minstd_rand random(std::random_device{}());
  order_.resize(cases_.size());
  std::iota(order_.begin(), order_.end(), size_t{0});
  std::shuffle(order_.begin(), order_.end(), random);
  for (size_t index : order_) {
    if (cases_[index].try_run && cases_[index].try_run()) return static_cast<int>(index);
  }
  return kCancelled;
}

int Select::Wait(const Context& ctx) { return Run(ctx, std::nullopt); }

int Select::WaitFor(const Context& ctx, std::chrono::nanoseconds timeout) { return Run(ctx, timeout); }

int Select::Run(const Context& ctx, std::optional<std::chrono::nanoseconds> timeout) {
  auto waiter = std::make_shared<Waiter>();
  // Attach before the first check, so an item arriving between check and wait is never missed.
  // Detach on every way out, an exception from a case's function included, so channels do not
  // collect dead waiters.
  struct Attachment {
    std::vector<Case>& cases;
    const std::shared_ptr<Waiter>& waiter;
    ~Attachment() {
      for (auto& c : cases) {
        if (c.detach) c.detach(waiter);
      }
    }
  } attachment{cases_, waiter};
  for (auto& c : cases_) {
    if (c.attach) c.attach(waiter);
  }
  auto registration = ctx.OnDone([waiter] { waiter->Notify(); });
  auto deadline = DeadlineAfter(timeout.value_or(std::chrono::nanoseconds::zero()));
  int chosen = kCancelled;
  for (;;) {
    if (ctx.Done()) break;
    chosen = TryAny();
    if (chosen != kCancelled) break;
    if (!timeout) {
      waiter->Wait();
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline || !waiter->WaitUntil(deadline)) {
      chosen = ctx.Done() ? kCancelled : TryAny();
      if (chosen == kCancelled && !ctx.Done()) chosen = kTimedOut;
      break;
    }
  }
  return chosen;
}

}  // namespace core
