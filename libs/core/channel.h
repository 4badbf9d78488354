// Bounded FIFO queue between tasks. A full queue makes its sender wait; receivers wait for items.
// Waits end early when the caller's context is cancelled. Select (select.h) waits on several at once.
#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "libs/core/context.h"
#include "libs/core/waiter.h"

namespace core {

// "send on closed channel"
extern const Error ErrChannelClosed;

template <typename T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) { assert(capacity > 0); }

  size_t Capacity() const { return capacity_; }
  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  // Waits for room and puts the value. Returns the context's error when it is cancelled first,
  // ErrChannelClosed after Close.
  Error Send(const Context& ctx, T value) {
    std::unique_lock lock(mu_);
    if (!HasRoomOrClosed()) {
      if (ctx.Done()) return ctx.Err();
      auto registration = ctx.OnDone([this] { WakeAll(); });
      not_full_.wait(lock, [&] { return HasRoomOrClosed() || ctx.Done(); });
      if (!HasRoomOrClosed()) return ctx.Err();
    }
    if (closed_) return ErrChannelClosed;
    Push(lock, std::move(value));
    return {};
  }

  // Puts the value if there is room at once.
  bool TrySend(T value) {
    std::unique_lock lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    Push(lock, std::move(value));
    return true;
  }

  // Waits for an item. Empty when the context is cancelled first, or when the channel is closed
  // and drained.
  std::optional<T> Recv(const Context& ctx) {
    std::unique_lock lock(mu_);
    if (items_.empty() && !closed_) {
      if (ctx.Done()) return std::nullopt;
      auto registration = ctx.OnDone([this] { WakeAll(); });
      not_empty_.wait(lock, [&] { return !items_.empty() || closed_ || ctx.Done(); });
    }
    return Pop(lock);
  }

  // As Recv, giving up after `timeout`.
  std::optional<T> RecvFor(const Context& ctx, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    if (items_.empty() && !closed_) {
      if (ctx.Done()) return std::nullopt;
      auto registration = ctx.OnDone([this] { WakeAll(); });
      not_empty_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_ || ctx.Done(); });
    }
    return Pop(lock);
  }

  std::optional<T> TryRecv() {
    std::unique_lock lock(mu_);
    return Pop(lock);
  }

  // Receivers drain what is left, then get nothing; senders fail with ErrChannelClosed.
  void Close() {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      waiters = waiters_;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
    for (auto& waiter : waiters) waiter->Notify();
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // Select support: a waiter is notified whenever an item arrives or the channel closes.
  void AddWaiter(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mu_);
    waiters_.push_back(waiter);
  }
  void RemoveWaiter(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mu_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
  }

 private:
  bool HasRoomOrClosed() const { return closed_ || items_.size() < capacity_; }

  void Push(std::unique_lock<std::mutex>& lock, T value) {
    items_.push_back(std::move(value));
    std::vector<std::shared_ptr<Waiter>> waiters = waiters_;
    lock.unlock();
    not_empty_.notify_one();
    for (auto& waiter : waiters) waiter->Notify();
  }

  std::optional<T> Pop(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

  // Called from a context's cancellation: wake every waiter so each re-checks its own context.
  void WakeAll() {
    { std::lock_guard lock(mu_); }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  bool closed_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Queues are shared between producers and consumers; a null pointer is an absent queue.
template <typename T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

template <typename T>
ChannelPtr<T> MakeChannel(size_t capacity) {
  return std::make_shared<Channel<T>>(capacity);
}

}  // namespace core
