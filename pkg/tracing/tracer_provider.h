// The tracer provider: samples new spans, records the sampled ones and hands them, ended, to its
// processors. One is installed process-wide by Init; without it every span is a no-op.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/error.h"
#include "pkg/tracing/resource.h"
#include "pkg/tracing/sampler.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/span_data.h"
#include "pkg/tracing/span_processor.h"

namespace nav::tracing {

// Bounds on what one span keeps; what goes beyond is counted as dropped.
struct SpanLimits {
  size_t attributes = 128;
  size_t events = 128;
  size_t event_attributes = 128;
};

struct TracerProviderOptions {
  std::shared_ptr<const Sampler> sampler = ParentBased(AlwaysOn());
  std::vector<std::shared_ptr<SpanProcessor>> processors;
  Resource resource;
  core::Clock* clock = &core::SystemClock();  // start and end times of spans
  SpanLimits limits;
};

class TracerProvider {
 public:
  explicit TracerProvider(TracerProviderOptions options);

  // A child of the context's span (or a new trace): a recording span when sampled, else a span
  // that only carries its identity. The returned context holds the new span.
  std::pair<core::Context, std::shared_ptr<Span>> StartSpan(const core::Context& ctx, const InstrumentationScope& scope,
                                                            std::string_view name, SpanKind kind,
                                                            Attributes attributes) const;

  // Flushes every processor; their errors joined.
  core::Error ForceFlush(const core::Context& ctx) const;
  // Shuts every processor down in order (each flushes and stops its exporter); their errors
  // joined. Later spans are not recorded; a second call does nothing.
  core::Error Shutdown(const core::Context& ctx);

  const Resource& GetResource() const;
  const Sampler& GetSampler() const { return *sampler_; }

  struct Pipeline;  // what recording spans share with their provider

 private:
  std::shared_ptr<const Sampler> sampler_;
  std::shared_ptr<Pipeline> pipeline_;
};

// The process-wide provider; null while tracing is off. Read and replaced atomically.
std::shared_ptr<TracerProvider> GetTracerProvider();
void SetTracerProvider(std::shared_ptr<TracerProvider> provider);

}  // namespace nav::tracing
