// Cost of recording one chain-monitoring value, and of one flush of a few dozen metrics.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "libs/chainmonitoring/chainmonitoring.h"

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
