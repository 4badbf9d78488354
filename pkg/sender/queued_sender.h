// A sender that hands each state to another sender on a task of its own, through a bounded queue,
// so that a slow or frozen peer delays only this output: never the flow that calls Send, nor the
// flow's other senders.
//
// Ownership and threads: Send runs on the caller's task and never blocks; it puts a detached copy
// of the state (a handle is copied out, so the queued state no longer changes with the flow) on the
// queue. The sender's task, started at construction under the fault guard ("QueuedSender"), takes
// the states in order and calls the inner sender with them; it ends when the construction context
// is cancelled, and Wait joins it and the inner sender's own tasks. The handlers log and meter their failures as before.
//
// A periodic sender inside keeps what it is given and repeats it: it is given the flow's handle
// itself (QueuedCopy::kShared), so that its repeats carry the state as it is at each tick.
//
// Drops: when the queue is full the state is dropped and Send returns ErrDropped. An outage (from
// the first drop to the next state that finds room, or to the end of the task) gives one warning
// when it ends, with the number of states it dropped and the times of its first and last drop.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "libs/core/channel.h"
#include "libs/core/task.h"
#include "libs/log/formatter.h"
#include "pkg/logging/logging.h"
#include "pkg/metrics/prometheus/prometheus.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/sender/errors.h"
#include "pkg/sender/handler.h"
#include "pkg/sender/sender.h"

namespace nav::sender {

// A state that is a handle to shared data offers a copy with data of its own.
template <typename T>
concept Detachable = requires(const T& state) {
  { state.Detached() } -> std::same_as<T>;
};

// What is queued for a state that is a handle: a detached copy (the state at the time of Send), or
// the handle, shared with the flow.
enum class QueuedCopy { kDetached, kShared };

template <typename T>
class QueuedSender final : public Sender<T>, public std::enable_shared_from_this<QueuedSender<T>> {
 public:
  // `name` names the output in the drop log lines; `capacity` (at least 1) bounds the states that
  // wait. The task runs until `ctx` is cancelled.
  static std::shared_ptr<QueuedSender> New(const core::Context& ctx, std::string name,
                                           std::shared_ptr<Sender<T>> inner, size_t capacity,
                                           QueuedCopy copy = QueuedCopy::kDetached) {
    std::shared_ptr<QueuedSender> sender(new QueuedSender(ctx, std::move(name), std::move(inner), capacity, copy));
    panichelper::GoInGroup(logging::ContextLogger(ctx), "QueuedSender", sender->tasks_, [self = sender] { self->Run(); });
    return sender;
  }

  core::Error Send(const core::Context& ctx, const T& state, core::TimePoint timestamp) override {
    if (queue_->TrySend(Item{ctx, copy_ == QueuedCopy::kShared ? state : Detach(state), timestamp})) {
      LogOutage(ctx, TakeOutage());
      return {};
    }
    dropped_.fetch_add(1);
    (void)metrics::prometheus::SenderDroppedTotal().Inc({MetricsTitle(name_), "queue_full"});  // labels fixed here
    std::lock_guard lock(outage_mu_);
    if (outage_.dropped++ == 0) outage_.first = timestamp;
    outage_.last = timestamp;
    return ErrDropped;
  }

  void Wait() override {
    tasks_.Wait();
    inner_->Wait();
  }

  // All states dropped since construction.
  uint64_t Dropped() const { return dropped_.load(); }

 private:
  struct Item {
    core::Context ctx;
    T state;
    core::TimePoint timestamp;
  };

  // The drops since the queue last took a state.
  struct Outage {
    uint64_t dropped = 0;
    core::TimePoint first{};  // the timestamps given with the first and the last dropped state
    core::TimePoint last{};
  };

  QueuedSender(const core::Context& ctx, std::string name, std::shared_ptr<Sender<T>> inner, size_t capacity,
               QueuedCopy copy)
      : ctx_(ctx), name_(std::move(name)), inner_(std::move(inner)),
        queue_(core::MakeChannel<Item>(capacity > 0 ? capacity : 1)), copy_(copy) {}

  static T Detach(const T& state) {
    if constexpr (Detachable<T>) {
      return state.Detached();
    } else {
      return state;
    }
  }

  void Run() {
    while (std::optional<Item> item = queue_->Recv(ctx_)) {
      (void)inner_->Send(item->ctx, item->state, item->timestamp);  // logged and metered by the handlers
    }
    LogOutage(ctx_, TakeOutage());  // an outage that lasts until the end is not lost
  }

  Outage TakeOutage() {
    std::lock_guard lock(outage_mu_);
    return std::exchange(outage_, Outage{});
  }

  // Written outside the lock: one line for a whole outage, none when nothing was dropped.
  void LogOutage(const core::Context& ctx, const Outage& outage) const {
    if (outage.dropped == 0) return;
    logging::ContextLogger(ctx)
        .With("sender", name_)
        .With("dropped", outage.dropped)
        .With("first_drop", structlog::FormatTimestamp(outage.first))
        .With("last_drop", structlog::FormatTimestamp(outage.last))
        .Warn("Sender queue was full: dropped states until its peer caught up");
  }

  const core::Context ctx_;
  const std::string name_;
  const std::shared_ptr<Sender<T>> inner_;
  const core::ChannelPtr<Item> queue_;
  const QueuedCopy copy_;
  std::atomic<uint64_t> dropped_{0};
  std::mutex outage_mu_;
  Outage outage_;  // guarded by outage_mu_
  core::TaskGroup tasks_;
};

}  // namespace nav::sender
