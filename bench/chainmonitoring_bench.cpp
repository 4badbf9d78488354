// Cost of recording one chain-monitoring value, and of one flush of a few dozen metrics.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "libs/chainmonitoring/chainmonitoring.h"
#include "libs/core/clock.h"

namespace {

void BM_RateIncrementLookedUp(benchmark::State& state) {
  chainmonitoring::Store store;
  for (auto _ : state) store.Rate("navigation", "AMQPGNSS_Sender", "send_ok")->Increment();
}
BENCHMARK(BM_RateIncrementLookedUp);

void BM_RateIncrementHeld(benchmark::State& state) {
  chainmonitoring::Store store;
  auto rate = store.Rate("navigation", "AMQPGNSS_Sender", "send_ok");
  for (auto _ : state) rate->Increment();
}
BENCHMARK(BM_RateIncrementHeld);

void BM_GaugeSetHeld(benchmark::State& state) {
  chainmonitoring::Store store;
  auto gauge = store.Gauge("navigation", "GNSS_State", "speed");
  double value = 0;
  for (auto _ : state) gauge->SetValue(value += 0.25);
}
BENCHMARK(BM_GaugeSetHeld);

// A histogram in steady state: one sample every 100 ms against a one-minute window, so each append
// also drops the sample that left the window, as in the running service. The figure includes
// moving the fake clock, which BM_FakeClockAdvance measures alone.
void BM_HistogramAppendHeld(benchmark::State& state) {
  core::FakeClock clock;
  chainmonitoring::Store store(clock);
  auto histogram = store.Histogram("navigation", "AMQPGNSS_Sender_latency", std::chrono::minutes(1));
  for (int i = 0; i < 600; ++i) {
    histogram->Append(i);
    clock.Advance(std::chrono::milliseconds(100));
  }
  double value = 0;
  for (auto _ : state) {
    histogram->Append(value += 1);
    clock.Advance(std::chrono::milliseconds(100));
  }
}
BENCHMARK(BM_HistogramAppendHeld);

void BM_FakeClockAdvance(benchmark::State& state) {
  core::FakeClock clock;
  for (auto _ : state) clock.Advance(std::chrono::milliseconds(100));
}
BENCHMARK(BM_FakeClockAdvance);

void BM_FlushFortyMetrics(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "chainmonitoring-bench";
  std::filesystem::create_directories(dir);
  chainmonitoring::Store store;
  for (int i = 0; i < 10; ++i) {
    std::string title = "Title" + std::to_string(i);
    store.Rate("navigation", title, "send_ok")->IncrementBy(i);
    store.Gauge("navigation", title, "value")->SetValue(i * 1.5);
    store.Rate("navigation", title, "send_nok")->Increment();
    auto histogram = store.Histogram("navigation", title, std::chrono::minutes(1));
    for (int v = 0; v < 50; ++v) histogram->Append(v);
  }
  chainmonitoring::Spooler spooler(store, {dir, dir});
  chainmonitoring::Config config;
  config.Service = "navigation";
  config.SpoolDirectory = dir.string();
  if (spooler.Configure(config)) state.SkipWithError("configure failed");
  for (auto _ : state) {
    if (spooler.Flush()) state.SkipWithError("flush failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FlushFortyMetrics)->Unit(benchmark::kMicrosecond);

}  // namespace
