#include "libs/core/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "libs/core/after_func.h"

namespace core {

const Error ErrCanceled = Error::New("context canceled");
const Error ErrDeadlineExceeded = Error::New("context deadline exceeded");

namespace detail {

struct ValueNode {
  const void* key;
  std::any value;
  std::shared_ptr<const ValueNode> next;
};

class CancelState : public std::enable_shared_from_this<CancelState> {
 public:
  bool Done() {
    std::lock_guard lock(mu_);
    return done_;
  }
  Error Err() {
    std::lock_guard lock(mu_);
    return err_;
  }
  Error Cause() {
    std::lock_guard lock(mu_);
    return cause_;
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cond_.wait(lock, [&] { return done_; });
  }
  bool WaitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    return cond_.wait_for(lock, timeout, [&] { return done_; });
  }

  // Returns 0 when already done (the callback is then not stored).
  uint64_t Add(std::function<void()>& callback) {
    std::lock_guard lock(mu_);
    if (done_) return 0;
    uint64_t id = ++last_id_;
    callbacks_.emplace(id, std::move(callback));
    return id;
  }
  void Remove(uint64_t id) {
    std::lock_guard lock(mu_);
    callbacks_.erase(id);
  }

  void Cancel(const Error& err, const Error& cause) {
    std::map<uint64_t, std::function<void()>> callbacks;
    DoneRegistration parent;
    TimerId timer = 0;
    {
      std::lock_guard lock(mu_);
      if (done_) return;
      done_ = true;
      err_ = err;
      cause_ = cause ? cause : err;
      callbacks.swap(callbacks_);
      parent = std::move(parent_registration_);
      timer = timer_;
    }
    cond_.notify_all();
    if (timer != 0) StopTimer(timer);
    for (auto& [id, callback] : callbacks) callback();
    // `parent` unregisters from the parent here, so a long-lived parent does not collect callbacks.
  }

  void SetParentRegistration(DoneRegistration registration) {
    std::lock_guard lock(mu_);
    if (!done_) parent_registration_ = std::move(registration);
  }
  void SetTimer(TimerId timer) {
    std::lock_guard lock(mu_);
    timer_ = timer;
  }

 private:
  std::mutex mu_;
  std::condition_variable cond_;
  bool done_ = false;
  Error err_;
  Error cause_;
  uint64_t last_id_ = 0;
  std::map<uint64_t, std::function<void()>> callbacks_;
  DoneRegistration parent_registration_;
  TimerId timer_ = 0;
};

}  // namespace detail

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void DoneRegistration::Reset() {
  if (id_ == 0) return;
  if (auto state = state_.lock()) state->Remove(id_);
  id_ = 0;
  state_.reset();
}

Context Context::Background() { return Context(); }

bool Context::Done() const { return cancel_ && cancel_->Done(); }
Error Context::Err() const { return cancel_ ? cancel_->Err() : Error(); }
Error Context::Cause() const { return cancel_ ? cancel_->Cause() : Error(); }

void Context::Wait() const {
  if (!cancel_) {
    // A context that can never be cancelled: waiting on it is waiting forever.
    detail::CancelState never;
    never.Wait();
  }
  cancel_->Wait();
}

bool Context::WaitFor(std::chrono::nanoseconds timeout) const {
  if (!cancel_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  return cancel_->WaitFor(timeout);
}

DoneRegistration Context::OnDone(std::function<void()> callback) const {
  if (!cancel_) return {};
  uint64_t id = cancel_->Add(callback);
  if (id == 0) {
    callback();
    return {};
  }
  return DoneRegistration(cancel_, id);
}

Context Context::WithAny(const void* key, std::any value) const {
  Context child = *this;
  child.values_ = std::make_shared<const detail::ValueNode>(detail::ValueNode{key, std::move(value), values_});
  return child;
}

const std::any* Context::FindAny(const void* key) const {
  for (const detail::ValueNode* node = values_.get(); node; node = node->next.get()) {
    if (node->key == key) return &node->value;
  }
  return nullptr;
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  Context child = parent;
  auto state = std::make_shared<detail::CancelState>();
  child.cancel_ = state;
  std::weak_ptr<detail::CancelState> weak = state;
  if (parent.cancel_) {
    auto from_parent = parent.OnDone([weak, parent_state = std::weak_ptr(parent.cancel_)] {
      auto child_state = weak.lock();
      auto parent_state_locked = parent_state.lock();
      if (child_state && parent_state_locked) child_state->Cancel(parent_state_locked->Err(), parent_state_locked->Cause());
    });
    state->SetParentRegistration(std::move(from_parent));
  }
  CancelCauseFunc cancel = [weak](Error cause) {
    if (auto s = weak.lock()) s->Cancel(ErrCanceled, cause);
  };
  return {child, cancel};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto [child, cancel_cause] = WithCancelCause(parent);
  return {child, [cancel_cause = cancel_cause] { cancel_cause(Error()); }};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout) {
  auto [child, cancel] = WithCancel(parent);
  std::weak_ptr<detail::CancelState> weak = child.cancel_;
  TimerId timer = AfterFunc(timeout, [weak] {
    if (auto s = weak.lock()) s->Cancel(ErrDeadlineExceeded, Error());
  });
  child.cancel_->SetTimer(timer);
  if (child.Done()) StopTimer(timer);
  return {child, cancel};
}

}  // namespace core
