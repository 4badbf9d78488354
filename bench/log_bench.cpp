// Cost of one JSON log line, formatting included, written to a sink that discards it.
#include <benchmark/benchmark.h>

#include <string_view>

#include "libs/core/error.h"
#include "libs/log/log.h"

namespace {

structlog::Logger& DiscardingLogger() {
  static auto* logger = [] {
    auto* created = new structlog::Logger();
    created->SetOutput([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
    created->SetLevel(structlog::Level::kInfo);
    return created;
  }();
  return *logger;
}

// A task's logger as it usually is: the root fields plus a few added by the layers above.
structlog::Entry TaskLogger() {
  return structlog::Entry(&DiscardingLogger())
      .With("service", "navigation")
      .With("team", "qel")
      .With("env", "dev")
      .With("version", "0.1.0")
      .With("hal", "ccu")
      .With("antenna", "GNSS1")
      .With("address", "127.0.0.1:8006");
}

void BM_JSONLine(benchmark::State& state) {
  structlog::Entry entry = TaskLogger();
  for (auto _ : state) entry.Info("connected");
}
BENCHMARK(BM_JSONLine);

// A line that adds an error field and formats its message on the way.
void BM_JSONLineWithErrorAndFormat(benchmark::State& state) {
  structlog::Entry entry = TaskLogger();
  const core::Error err = core::Errorf("dial tcp {}: {}", "127.0.0.1:8006", core::New("connection refused"));
  for (auto _ : state) entry.WithError(err).Warnf("reconnecting in {}", "1s");
}
BENCHMARK(BM_JSONLineWithErrorAndFormat);

// A line below the logger's level: what a trace call costs in production.
void BM_DisabledLevel(benchmark::State& state) {
  structlog::Entry entry = TaskLogger();
  for (auto _ : state) entry.Tracef("measurement {}", 42);
}
BENCHMARK(BM_DisabledLevel);

}  // namespace
