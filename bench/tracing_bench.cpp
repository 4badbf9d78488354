// Cost of instrumentation: a span started and ended, and an envelope made and opened, with tracing
// off (the default), with spans that only carry identifiers, and with spans recorded and batched.
#include <benchmark/benchmark.h>

#include "pkg/tracing/batch_span_processor.h"
#include "pkg/tracing/composite_propagator.h"
#include "pkg/tracing/envelope.h"
#include "pkg/tracing/trace_context_propagator.h"
#include "pkg/tracing/tracer.h"
#include "pkg/tracing/tracer_provider.h"

namespace {

using nav::tracing::Tracer;

// One tracer serves all three modes, although it is built before any Setup has installed a
// provider.
const Tracer kTracer("bench.tracing");

enum Mode { kOff = 0, kIdentifiersOnly = 1, kRecorded = 2 };

// Installs the process-wide set-up of `mode` for the life of the object.
struct Setup {
  explicit Setup(int64_t mode) {
    // Nothing is installed for kOff, so `provider` stays null and the destructor has no shutdown
    // to do.
    if (mode == kOff) return;
    nav::tracing::TracerProviderOptions options;
    // The two remaining modes share the same kind of processor and exporter and differ only in the
    // sampler, so the gap between their timings is the cost of recording.
    options.sampler = mode == kRecorded ? nav::tracing::AlwaysOn() : nav::tracing::AlwaysOff();
    options.processors.push_back(std::make_shared<nav::tracing::BatchSpanProcessor>(
        std::make_shared<nav::tracing::DiscardExporter>()));
    provider = std::make_shared<nav::tracing::TracerProvider>(std::move(options));
    nav::tracing::SetTracerProvider(provider);
    core::SetTextMapPropagator(nav::tracing::DefaultPropagator());
  }
  // The provider is shut down before the globals are cleared. Both globals are cleared even for
  // kOff, so one benchmark's set-up does not carry over into the next.
  ~Setup() {
    if (provider) (void)provider->Shutdown(core::Context::Background());  // the exporter discards
    nav::tracing::SetTracerProvider(nullptr);
    core::SetTextMapPropagator(nullptr);
  }
  std::shared_ptr<nav::tracing::TracerProvider> provider;
};

// Installing and shutting down the provider happen outside the loop, so they are not timed.
void BM_StartEndSpan(benchmark::State& state) {
  Setup setup(state.range(0));
  const core::Context ctx = core::Context::Background();
  for (auto _ : state) {
    auto [span_ctx, span] = kTracer.Start(ctx, "streams.gnss.process_ccu_measurement");
    span->SetStatus(nav::tracing::StatusCode::kOk);
    span->End();
    benchmark::DoNotOptimize(span_ctx);
  }
}
BENCHMARK(BM_StartEndSpan)->Arg(kOff)->Arg(kIdentifiersOnly)->Arg(kRecorded);

void BM_EnvelopeNewOpen(benchmark::State& state) {
  Setup setup(state.range(0));
  // Started once, ahead of the timing, so that the loop measures only making an envelope from
  // `ctx` and opening it against a background context.
  auto [ctx, span] = kTracer.Start(core::Context::Background(), "hal.ccu.bundle");
  const core::Context consumer = core::Context::Background();
  for (auto _ : state) {
    auto envelope = nav::tracing::NewEnvelope(ctx, 42);
    auto opened = envelope.Open(consumer);
    benchmark::DoNotOptimize(opened);
  }
  span->End();
}
BENCHMARK(BM_EnvelopeNewOpen)->Arg(kOff)->Arg(kIdentifiersOnly)->Arg(kRecorded);

// Needs no Setup, since it calls the parser directly on a constant header.
void BM_ParseTraceParent(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        nav::tracing::ParseTraceParent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"));
  }
}
BENCHMARK(BM_ParseTraceParent);

}  // namespace
