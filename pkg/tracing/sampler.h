// Sampling decisions, taken when a span starts: record and export it, or only give it an identity.
#pragma once

#include <memory>
#include <string>

#include "pkg/tracing/attribute.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/span_context.h"
#include "pkg/tracing/trace_state.h"

namespace nav::tracing {

struct SamplingParameters {
  const SpanContext& parent;  // invalid for a root span
  const TraceId& trace_id;
  const std::string& name;
  SpanKind kind;
  const Attributes& attributes;
};

enum class SamplingDecision { kDrop, kRecordOnly, kRecordAndSample };

struct SamplingResult {
  SamplingDecision decision = SamplingDecision::kDrop;
  TraceState trace_state;  // the state the new span carries
};

class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual SamplingResult ShouldSample(const SamplingParameters& params) const = 0;
  virtual std::string Description() const = 0;
};

// Records and samples every span.
std::shared_ptr<const Sampler> AlwaysOn();
// Samples nothing; spans still get identifiers that propagate.
std::shared_ptr<const Sampler> AlwaysOff();
// Follows the parent's sampled flag; a root span is decided by `root`.
std::shared_ptr<const Sampler> ParentBased(std::shared_ptr<const Sampler> root);

}  // namespace nav::tracing
