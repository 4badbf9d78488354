// Collects sampled finished spans in a bounded queue and exports them in batches from a task of its
// own: when a batch is full, every schedule delay, on flush and at shutdown. A full queue drops new
// spans (counted) so that instrumented code never waits on the exporter.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/error.h"
#include "pkg/tracing/span_processor.h"

namespace nav::tracing {

struct BatchSpanProcessorOptions {
  size_t max_queue_size = 2048;
  std::chrono::nanoseconds schedule_delay = std::chrono::seconds(5);
  std::chrono::nanoseconds export_timeout = std::chrono::seconds(30);
  size_t max_export_batch_size = 512;
  core::Clock* clock = &core::SystemClock();
};

class BatchSpanProcessor final : public SpanProcessor {
 public:
  explicit BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, BatchSpanProcessorOptions options = {});
  // Stops the export task without waiting; it exports what is queued and ends.
  ~BatchSpanProcessor() override;
  BatchSpanProcessor(const BatchSpanProcessor&) = delete;
  BatchSpanProcessor& operator=(const BatchSpanProcessor&) = delete;

  void OnEnd(SpanData span) override;
  // Exports everything queued before the call; the export errors, or the context's error when it
  // ends first.
  core::Error ForceFlush(const core::Context& ctx) override;
  // Exports what is queued, ends the task and shuts the exporter down. Only the first call acts.
  core::Error Shutdown(const core::Context& ctx) override;

  // Spans dropped because the queue was full or the processor shut down.
  uint64_t Dropped() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace nav::tracing
