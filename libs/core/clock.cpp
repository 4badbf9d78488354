#include "libs/core/clock.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "libs/core/after_func.h"

namespace core {
namespace {

class SystemTicker : public Ticker, public std::enable_shared_from_this<SystemTicker> {
 public:
  explicit SystemTicker(std::chrono::nanoseconds period) : period_(period), start_(std::chrono::steady_clock::now()) {}

  void Arm() {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    ++count_;
    auto due = start_ + count_ * period_;
    auto now = std::chrono::steady_clock::now();
    // Ticks missed while the process was stalled are skipped, not fired in a burst.
    while (due <= now) {
      ++count_;
      due = start_ + count_ * period_;
    }
    std::weak_ptr<SystemTicker> weak = weak_from_this();
    timer_ = AfterFunc(due - now, [weak] {
      if (auto self = weak.lock()) {
        self->ticks_->TrySend(std::chrono::system_clock::now());
        self->Arm();
      }
    });
  }

  void Stop() override {
    std::lock_guard lock(mu_);
    stopped_ = true;
    StopTimer(timer_);
  }

  ~SystemTicker() override { StopTimer(timer_); }

 private:
  std::mutex mu_;
  const std::chrono::nanoseconds period_;
  const std::chrono::steady_clock::time_point start_;
  int64_t count_ = 0;
  TimerId timer_ = 0;
  bool stopped_ = false;
};

class WallClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
  std::shared_ptr<Ticker> NewTicker(std::chrono::nanoseconds period) override {
    auto ticker = std::make_shared<SystemTicker>(period);
    ticker->Arm();
    return ticker;
  }
  bool Sleep(const Context& ctx, std::chrono::nanoseconds duration) override { return ctx.WaitFor(duration); }
};

}  // namespace

Clock& SystemClock() {
  static auto* clock = new WallClock();
  return *clock;
}

class FakeClock::FakeTicker : public Ticker {
 public:
  FakeTicker(TimePoint start, std::chrono::nanoseconds period) : next_(start + period), period_(period) {}
  void Stop() override { stopped_ = true; }
  void FireUntil(TimePoint now) {
    if (stopped_) return;
    bool due = false;
    while (next_ <= now) {
      due = true;
      next_ += period_;
    }
    if (due) ticks_->TrySend(now);
  }

 private:
  TimePoint next_;
  const std::chrono::nanoseconds period_;
  std::atomic<bool> stopped_{false};
};

FakeClock::FakeClock(TimePoint start) : now_(start) {}

TimePoint FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::shared_ptr<Ticker> FakeClock::NewTicker(std::chrono::nanoseconds period) {
  std::lock_guard lock(mu_);
  auto ticker = std::make_shared<FakeTicker>(now_, period);
  tickers_.push_back(ticker);
  return ticker;
}

bool FakeClock::Sleep(const Context& ctx, std::chrono::nanoseconds duration) {
  auto sleeper = std::make_shared<Sleeper>();
  sleeper->waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(mu_);
    if (duration <= std::chrono::nanoseconds::zero()) return ctx.Done();
    sleeper->until = now_ + duration;
    sleepers_.push_back(sleeper);
  }
  auto registration = ctx.OnDone([waiter = sleeper->waiter] { waiter->Notify(); });
  sleeper->waiter->Wait();
  std::lock_guard lock(mu_);
  sleepers_.erase(std::remove(sleepers_.begin(), sleepers_.end(), sleeper), sleepers_.end());
  return ctx.Done();
}

void FakeClock::Advance(std::chrono::nanoseconds step) {
  std::vector<std::shared_ptr<FakeTicker>> tickers;
  std::vector<std::shared_ptr<Sleeper>> due;
  TimePoint now;
  {
    std::lock_guard lock(mu_);
    now_ += step;
    now = now_;
    std::erase_if(tickers_, [](const auto& weak) { return weak.expired(); });
    for (auto& weak : tickers_) {
      if (auto ticker = weak.lock()) tickers.push_back(ticker);
    }
    for (auto& sleeper : sleepers_) {
      if (sleeper->until <= now) due.push_back(sleeper);
    }
  }
  for (auto& ticker : tickers) ticker->FireUntil(now);
  for (auto& sleeper : due) sleeper->waiter->Notify();
}

size_t FakeClock::Sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_.size();
}

}  // namespace core
