// Waits on several channels and a context at once, without polling. When several inputs are ready,
// one is chosen at random, so no input starves another.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "libs/core/channel.h"
#include "libs/core/context.h"
#include "libs/core/waiter.h"

namespace core {

class Select {
 public:
  static constexpr int kCancelled = -1;
  static constexpr int kTimedOut = -2;

  // Adds a receive case; `on_item` runs with the item when this case is chosen. An absent (null)
  // channel is never ready, as is a closed and drained one.
  template <typename T>
  Select& Recv(const ChannelPtr<T>& channel, std::type_identity_t<std::function<void(T)>> on_item) {
    Case c;
    if (channel) {
      c.try_run = [channel, on_item = std::move(on_item)] {
        std::optional<T> item = channel->TryRecv();
        if (!item) return false;
        on_item(std::move(*item));
        return true;
      };
      c.attach = [channel](const std::shared_ptr<Waiter>& w) { channel->AddWaiter(w); };
      c.detach = [channel](const std::shared_ptr<Waiter>& w) { channel->RemoveWaiter(w); };
    }
    cases_.push_back(std::move(c));
    return *this;
  }

  // Waits until one case ran (returns its index, in the order added) or the context is cancelled
  // (returns kCancelled). A cancelled context wins over ready inputs.
  int Wait(const Context& ctx);
  // As Wait, returning kTimedOut when nothing happened within `timeout`.
  int WaitFor(const Context& ctx, std::chrono::nanoseconds timeout);

 private:
  struct Case {
    std::function<bool()> try_run;
    std::function<void(const std::shared_ptr<Waiter>&)> attach;
    std::function<void(const std::shared_ptr<Waiter>&)> detach;
  };
  int Run(const Context& ctx, std::optional<std::chrono::nanoseconds> timeout);
  int TryAny();

  std::vector<Case> cases_;
  std::vector<size_t> order_;
};

}  // namespace core
