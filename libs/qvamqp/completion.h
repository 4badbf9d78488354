// The hand-over of one outcome from the client thread to a caller that waits with a context. A
// caller that gives up marks the completion abandoned, so the client thread knows that nobody will
// take what it would hand over (a received message then stays for the next receive).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "libs/core/context.h"

namespace qvamqp {

template <typename T>
class Completion {
 public:
  // Hands over `value`; false when the waiter gave up or an outcome was already handed over.
  bool Complete(T value) {
    std::lock_guard lock(mu_);
    if (abandoned_ || value_) return false;
    value_.emplace(std::move(value));
    done_.notify_all();
    return true;
  }

  bool Abandoned() const {
    std::lock_guard lock(mu_);
    return abandoned_;
  }

  // The outcome, or the cause of the context's end (the completion is abandoned then).
  T Wait(const core::Context& ctx) {
    auto registration = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      done_.notify_all();
    });
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return value_.has_value() || ctx.Done(); });
    if (value_) return std::move(*value_);
    abandoned_ = true;
    return T(ctx.Cause());
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable done_;
  std::optional<T> value_;
  bool abandoned_ = false;
};

}  // namespace qvamqp
