// Cost of handing one element from one thread to another through a core::Channel, the way every
// queue between tasks is used.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

#include "libs/core/channel.h"
#include "libs/core/select.h"

namespace {

// A task's context is cancellable; Background skips the cancellation registration of a blocked
// wait, so both are measured.
core::Context MakeContext(bool cancellable, core::CancelFunc& cancel) {
  if (!cancellable) return core::Context::Background();
  auto [ctx, cancel_func] = core::WithCancel(core::Context::Background());
  cancel = cancel_func;
  return ctx;
}

// Producer (the benchmark loop) and consumer stream elements; args: capacity, cancellable context.
void BM_HandOver(benchmark::State& state) {
  auto channel = core::MakeChannel<int64_t>(static_cast<size_t>(state.range(0)));
  core::CancelFunc cancel;
  core::Context ctx = MakeContext(state.range(1) != 0, cancel);
  std::thread consumer([&] {
    while (auto item = channel->Recv(ctx)) benchmark::DoNotOptimize(*item);
  });
  int64_t next = 0;
  for (auto _ : state) (void)channel->Send(ctx, next++);  // the context ends only after the loop
  channel->Close();
  consumer.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOver)
    ->ArgNames({"capacity", "cancellable"})
    ->ArgsProduct({{1, 20, 100}, {0, 1}})
    ->UseRealTime();

// One element there and back: the latency of waking a parked receiver, twice per iteration.
void BM_RoundTrip(benchmark::State& state) {
  auto ping = core::MakeChannel<int64_t>(1);
  auto pong = core::MakeChannel<int64_t>(1);
  core::CancelFunc cancel;
  core::Context ctx = MakeContext(state.range(0) != 0, cancel);
  std::thread echo([&] {
    while (auto item = ping->Recv(ctx)) (void)pong->Send(ctx, *item);  // ends with the context
  });
  for (auto _ : state) {
    (void)ping->Send(ctx, 1);
    benchmark::DoNotOptimize(pong->Recv(ctx));
  }
  ping->Close();
  echo.join();
}
BENCHMARK(BM_RoundTrip)->ArgName("cancellable")->Arg(0)->Arg(1)->UseRealTime();

// A flow's receive: Select over its input queue and the stop signal, capacity 20.
void BM_SelectHandOver(benchmark::State& state) {
  auto channel = core::MakeChannel<int64_t>(20);
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  std::thread consumer([&, ctx = ctx] {
    int64_t sum = 0;
    core::Select select;
    select.Recv(channel, [&](int64_t item) { sum += item; });
    while (select.Wait(ctx) != core::Select::kCancelled) {
    }
    benchmark::DoNotOptimize(sum);
  });
  int64_t next = 0;
  for (auto _ : state) (void)channel->Send(ctx, next++);  // the context ends only after the loop
  while (channel->Size() > 0) std::this_thread::yield();
  cancel();
  consumer.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectHandOver)->UseRealTime();

}  // namespace
