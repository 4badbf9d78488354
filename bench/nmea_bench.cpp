// NMEA parsing and bundling: the per-sentence work of each antenna task.
#include <benchmark/benchmark.h>

#include "internal/hal/ccu/nmea/bundler.h"
#include "internal/hal/ccu/nmea/parse.h"

namespace {

constexpr char kRMC[] = "$GNRMC,090503.00,A,5205.4420,N,00507.2840,E,10.0,84.4,121124,,,A*4F\r\n";
constexpr char kGSA[] = "$GNGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*27\r\n";
constexpr char kGGA[] = "$GNGGA,090503.00,5205.4420,N,00507.2840,E,1,09,0.9,12.5,M,46.9,M,,*4C\r\n";

void Parse(benchmark::State& state, const char* sentence) {
  for (auto _ : state) {
    auto parsed = nav::hal::ccu::nmea::parse(sentence);
    if (parsed.err) state.SkipWithError(parsed.err.Text().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());  // sentences per second
}
BENCHMARK_CAPTURE(Parse, GGA, kGGA);
BENCHMARK_CAPTURE(Parse, RMC, kRMC);
BENCHMARK_CAPTURE(Parse, GSA, kGSA);

void BundleTriple(benchmark::State& state) {
  nav::hal::ccu::nmea::Bundler bundler("GNSS1");
  for (auto _ : state) {
    bundler.Bundle(kRMC);
    bundler.Bundle(kGSA);
    auto result = bundler.Bundle(kGGA);
    if (!result.measurement) state.SkipWithError("no measurement");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * 3);  // sentences per second
}
BENCHMARK(BundleTriple);

}  // namespace
