// Context: an immutable, cheaply copied value that carries the stop signal (a cancellation with a
// cause; children fire with their parent) and request-scoped values (logger, span, metric title,
// metadata). Every operation that can block takes one.
#pragma once

#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "libs/core/error.h"

namespace core {

// "context canceled": the error of a context cancelled without a cause.
extern const Error ErrCanceled;
// "context deadline exceeded": the error of a context whose deadline passed.
extern const Error ErrDeadlineExceeded;

namespace detail {
class CancelState;
struct ValueNode;
}  // namespace detail

// Typed key for context values; identity is the key object's address.
template <typename T>
struct ContextKey {
  const char* name;
};

class Context;

// Handle of a callback registered with OnDone; destroying or resetting it unregisters the callback.
// After that the callback is not running and never runs, so it may refer to objects that die with
// the registration. Reset waits for a callback that is running on another thread: never reset
// while holding a lock that the callback takes.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::weak_ptr<detail::CancelState> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  DoneRegistration(DoneRegistration&& other) noexcept { *this = std::move(other); }
  DoneRegistration& operator=(DoneRegistration&& other) noexcept;
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;
  ~DoneRegistration() { Reset(); }
  void Reset();
  // True while a callback is registered (false when the context can never be cancelled, or the
  // callback already ran because the context was cancelled first).
  bool Active() const { return id_ != 0; }

 private:
  std::weak_ptr<detail::CancelState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // The root context: never cancelled, no values.
  static Context Background();

  // True once cancelled.
  bool Done() const;
  // No error while live; ErrCanceled or ErrDeadlineExceeded once cancelled.
  Error Err() const;
  // The cause given when cancelling; Err() when none was given; no error while live.
  Error Cause() const;
  // Blocks until cancelled.
  void Wait() const;
  // Blocks until cancelled or the time passed; returns true when cancelled.
  bool WaitFor(std::chrono::nanoseconds timeout) const;
  // Runs `callback` once when the context is cancelled (at once, on this thread, if it already is).
  // The callback must not block; it runs on the cancelling thread (the timer thread for deadlines).
  // Registrations on a long-lived context must be dropped when no longer needed, or they pile up.
  [[nodiscard]] DoneRegistration OnDone(std::function<void()> callback) const;
  // Callbacks waiting for this context's cancellation (children included); lets tests and
  // diagnostics check that nothing piles up on a long-lived context.
  size_t PendingCallbacks() const;

  template <typename T>
  Context WithValue(const ContextKey<T>& key, T value) const {
    return WithAny(&key, std::any(std::move(value)));
  }
  // The nearest value stored under `key`, or null.
  template <typename T>
  const T* Value(const ContextKey<T>& key) const {
    const std::any* found = FindAny(&key);
    return found ? std::any_cast<T>(found) : nullptr;
  }

 private:
  friend std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent);
  friend std::pair<Context, std::function<void()>> WithTimeout(const Context&, std::chrono::nanoseconds);
  Context WithAny(const void* key, std::any value) const;
  const std::any* FindAny(const void* key) const;

  std::shared_ptr<detail::CancelState> cancel_;  // null: never cancelled
  std::shared_ptr<const detail::ValueNode> values_;
};

using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(Error cause)>;

// A child that is cancelled by calling the returned function or when the parent is. Cancelling
// twice does nothing.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// As WithCancel; the function records a cause (an empty cause leaves ErrCanceled as the cause).
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
// A child cancelled with ErrDeadlineExceeded after `timeout` (monotonic time; at once when not
// positive), or earlier by the function.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout);

}  // namespace core
