// A one-slot wake-up signal shared by Select and the channels it waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

class Waiter {
 public:
  void Notify() {
    {
      std::lock_guard lock(mu_);
      notified_ = true;
    }
    cond_.notify_one();
  }
  // Blocks until notified since the last Wait, then clears the signal.
  void Wait() {
    std::unique_lock lock(mu_);
    cond_.wait(lock, [&] { return notified_; });
    notified_ = false;
  }
  // As Wait, with a deadline; returns false when it passed.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    bool notified = cond_.wait_until(lock, deadline, [&] { return notified_; });
    notified_ = false;
    return notified;
  }

 private:
  std::mutex mu_;
  std::condition_variable cond_;
  bool notified_ = false;
};

}  // namespace core
