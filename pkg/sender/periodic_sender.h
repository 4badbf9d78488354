// The periodic sender: keeps the latest state and calls its handlers every interval, telling each
// call whether it repeats an earlier one. With ResetOnSend every Send also calls the handlers at
// once and the next repeat comes one full interval later.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "libs/core/channel.h"
#include "libs/core/clock.h"
#include "libs/core/select.h"
#include "libs/core/task.h"
#include "pkg/sender/metadata.h"
#include "pkg/sender/sender.h"

namespace nav::sender {

struct PeriodicOptions {
  core::Duration Interval{};
  bool ResetOnSend = false;

  // "interval cannot be zero", or "interval cannot be negative".
  core::Error Validate() const;
};

template <typename T>
class PeriodicSender final : public Sender<T>, public std::enable_shared_from_this<PeriodicSender<T>> {
 public:
  // Fails with "options cannot be nil", "interval cannot be zero" or "handlers cannot be empty".
  // `ctx` bounds the life of the tick task.
  static core::Result<std::shared_ptr<PeriodicSender>> New(const core::Context& ctx, const PeriodicOptions* options,
                                                           std::vector<std::shared_ptr<Handler<T>>> handlers,
                                                           core::Clock& clock = core::SystemClock()) {
    if (!options) return core::New("options cannot be nil");
    if (core::Error err = options->Validate()) return err;
    if (handlers.empty()) return detail::ErrNoHandlers;
    return std::shared_ptr<PeriodicSender>(new PeriodicSender(ctx, *options, std::move(handlers), clock));
  }

  core::Error Send(const core::Context& ctx, const T& state, core::TimePoint timestamp) override {
    std::unique_lock lock(mu_);
    data_ = state;
    send_ctx_ = ctx;
    repeated_ = false;
    if (!ticker_) {
      ticker_ = clock_.NewTicker(options_.Interval);
      tasks_.Add(1);
      core::Go("periodic sender", [self = this->shared_from_this()] {
        self->Tick();
        self->tasks_.Done();
      });
    } else if (options_.ResetOnSend) {
      // A fresh ticker: the next repeat comes one full interval from now.
      ticker_->Stop();
      ticker_ = clock_.NewTicker(options_.Interval);
      reset_->TrySend(true);
    }
    if (!options_.ResetOnSend) return {};
    return CallHandlers(timestamp);
  }

  void Wait() override { tasks_.Wait(); }

 private:
  PeriodicSender(const core::Context& ctx, PeriodicOptions options, std::vector<std::shared_ptr<Handler<T>>> handlers,
                 core::Clock& clock)
      : options_(options), handlers_(std::move(handlers)), clock_(clock), ctx_(ctx) {}

  // Caller holds the lock, exclusively or as the only shared holder.
  core::Error CallHandlers(core::TimePoint timestamp) {
    auto [span_ctx, span] = detail::PackageTracer().Start(send_ctx_, "pkg.sender.send_periodic");
    core::Context call = detail::ContextWithMetadata(span_ctx, Metadata{repeated_});
    std::vector<core::Error> errors;
    for (const auto& handler : handlers_) {
      if (handler) errors.push_back(handler->handle(call, *data_, timestamp));
    }
    repeated_ = true;
    span->End();
    return core::Join(std::move(errors));
  }

  // The tick task: follows the current ticker, which Send may replace.
  void Tick() {
    std::shared_ptr<core::Ticker> ticker;
    {
      std::shared_lock lock(mu_);
      ticker = ticker_;
    }
    for (;;) {
      bool ticked = false;
      int chosen = core::Select()
                       .Recv(ticker->C(), [&](core::TimePoint) { ticked = true; })
                       .Recv(reset_, [](bool) {})
                       .Wait(ctx_);
      std::shared_lock lock(mu_);
      if (chosen == core::Select::kCancelled) {
        ticker_->Stop();
        return;
      }
      if (!ticked || ticker != ticker_) {  // replaced: a tick of the old ticker is stale
        ticker = ticker_;
        continue;
      }
      CallHandlers(clock_.Now());  // failures were logged and metered by the handlers
    }
  }

  const PeriodicOptions options_;
  const std::vector<std::shared_ptr<Handler<T>>> handlers_;
  core::Clock& clock_;
  const core::Context ctx_;

  std::shared_mutex mu_;
  std::optional<T> data_;
  core::Context send_ctx_;
  bool repeated_ = false;
  std::shared_ptr<core::Ticker> ticker_;
  const core::ChannelPtr<bool> reset_ = core::MakeChannel<bool>(1);
  core::TaskGroup tasks_;  // the tick task, once started
};

template <typename T>
core::Result<std::shared_ptr<PeriodicSender<T>>> NewPeriodicSender(const core::Context& ctx,
                                                                   const PeriodicOptions* options,
                                                                   std::vector<std::shared_ptr<Handler<T>>> handlers,
                                                                   core::Clock& clock = core::SystemClock()) {
  return PeriodicSender<T>::New(ctx, options, std::move(handlers), clock);
}

}  // namespace nav::sender
