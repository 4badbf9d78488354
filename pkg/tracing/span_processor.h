// Where finished spans go: processors see every span of a provider; exporters ship batches of them.
#pragma once

#include <memory>
#include <vector>

#include "libs/core/context.h"
#include "libs/core/error.h"
#include "pkg/tracing/span_data.h"

namespace nav::tracing {

class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  // Called from one task at a time; gives up when `ctx` is cancelled.
  virtual core::Error Export(const core::Context& ctx, const std::vector<SpanData>& spans) = 0;
  virtual core::Error Shutdown(const core::Context& ctx) = 0;
};

// Accepts and forgets everything.
class DiscardExporter final : public SpanExporter {
 public:
  core::Error Export(const core::Context&, const std::vector<SpanData>&) override { return {}; }
  core::Error Shutdown(const core::Context&) override { return {}; }
};

class SpanProcessor {
 public:
  virtual ~SpanProcessor() = default;
  // Called on the ending task with every recording span; must not block.
  virtual void OnEnd(SpanData span) = 0;
  virtual core::Error ForceFlush(const core::Context& ctx) = 0;
  virtual core::Error Shutdown(const core::Context& ctx) = 0;
};

}  // namespace nav::tracing
