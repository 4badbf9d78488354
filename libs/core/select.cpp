#include "libs/core/select.h"

#include <chrono>
#include <random>

namespace core {

int Select::TryAny() {
  if (cases_.empty()) return kCancelled;
  thread_local std::minstd_rand random(std::random_device{}());
  size_t start = random() % cases_.size();
  for (size_t i = 0; i < cases_.size(); ++i) {
    size_t index = (start + i) % cases_.size();
    if (cases_[index].try_run && cases_[index].try_run()) return static_cast<int>(index);
  }
  return kCancelled;
}

int Select::Wait(const Context& ctx) { return Run(ctx, std::nullopt); }

int Select::WaitFor(const Context& ctx, std::chrono::nanoseconds timeout) { return Run(ctx, timeout); }

int Select::Run(const Context& ctx, std::optional<std::chrono::nanoseconds> timeout) {
  auto waiter = std::make_shared<Waiter>();
  // Attach before the first check, so an item arriving between check and wait is never missed.
  for (auto& c : cases_) {
    if (c.attach) c.attach(waiter);
  }
  auto registration = ctx.OnDone([waiter] { waiter->Notify(); });
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds::zero());
  int chosen = kCancelled;
  for (;;) {
    if (ctx.Done()) break;
    chosen = TryAny();
    if (chosen != kCancelled) break;
    if (!timeout) {
      waiter->Wait();
      continue;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero() || !waiter->WaitFor(left)) {
      chosen = ctx.Done() ? kCancelled : TryAny();
      if (chosen == kCancelled && !ctx.Done()) chosen = kTimedOut;
      break;
    }
  }
  for (auto& c : cases_) {
    if (c.detach) c.detach(waiter);
  }
  return chosen;
}

}  // namespace core
