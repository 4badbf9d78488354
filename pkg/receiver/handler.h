// The handler chain of a receiver: small handlers that each take a value, may extend the context
// (logger, metadata, trace context) for what follows, and fail with an error.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "libs/core/context.h"
#include "libs/core/error.h"
#include "libs/qvamqp/message.h"

namespace nav::receiver {

// What a handler gives back: the context for what follows, and its error. A failed handler gives
// both: the chain's caller logs the failure with that context's logger.
struct HandleResult {
  core::Context ctx;
  core::Error err;
};

template <typename T>
class Handler {
 public:
  virtual ~Handler() = default;
  virtual HandleResult Handle(const core::Context& ctx, const T& value) = 0;
};

template <typename T>
using HandlerPtr = std::shared_ptr<Handler<T>>;

// A received AMQP message as it travels through a chain; an empty pointer is a missing message.
using MessagePtr = std::shared_ptr<const qvamqp::Message>;

// A plain function as a handler.
template <typename T>
class HandlerFunc final : public Handler<T> {
 public:
  explicit HandlerFunc(std::function<HandleResult(const core::Context&, const T&)> function)
      : function_(std::move(function)) {}
  HandleResult Handle(const core::Context& ctx, const T& value) override { return function_(ctx, value); }

 private:
  std::function<HandleResult(const core::Context&, const T&)> function_;
};

template <typename T>
HandlerPtr<T> NewHandlerFunc(std::function<HandleResult(const core::Context&, const T&)> function) {
  return std::make_shared<HandlerFunc<T>>(std::move(function));
}

// Calls the handlers in order, each with the context the previous one returned; stops at the first
// error and returns that handler's context and error. Absent handlers are skipped.
template <typename T>
HandlerPtr<T> Sequential(std::vector<HandlerPtr<T>> handlers) {
  return NewHandlerFunc<T>([handlers = std::move(handlers)](const core::Context& ctx, const T& value) -> HandleResult {
    core::Context current = ctx;
    for (const auto& handler : handlers) {
      if (!handler) continue;
      auto [next, err] = handler->Handle(current, value);
      if (err) return {next, err};
      current = next;
    }
    return {current, {}};
  });
}

// Calls every handler at the same time, each on a task of its own with the same context and value,
// and waits for all of them. Returns the given context with the joined errors; the contexts the
// handlers return are dropped. A fault in a branch is raised again on the calling task once every
// branch has ended, so that the caller's fault guard sees it.
template <typename T>
HandlerPtr<T> Parallel(std::vector<HandlerPtr<T>> handlers) {
  return NewHandlerFunc<T>([handlers = std::move(handlers)](const core::Context& ctx, const T& value) -> HandleResult {
    std::vector<std::future<core::Error>> branches;
    for (const auto& handler : handlers) {
      if (!handler) continue;
      branches.push_back(std::async(std::launch::async, [&ctx, &value, handler] { return handler->Handle(ctx, value).err; }));
    }
    std::vector<core::Error> errors;
    std::exception_ptr fault;
    for (auto& branch : branches) {
      try {
        errors.push_back(branch.get());
      } catch (...) {
        if (!fault) fault = std::current_exception();
      }
    }
    if (fault) std::rethrow_exception(fault);
    return {ctx, core::Join(std::move(errors))};
  });
}

}  // namespace nav::receiver
