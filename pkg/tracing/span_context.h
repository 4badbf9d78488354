// The identity of a span as it travels: trace and span identifiers, flags, the vendor trace state,
// and whether it came from another process or task through a propagator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "libs/core/span.h"
#include "pkg/tracing/trace_state.h"

namespace nav::tracing {

using TraceId = std::array<uint8_t, 16>;
using SpanId = std::array<uint8_t, 8>;

struct TraceFlags {
  static constexpr uint8_t kSampled = 0x01;
  uint8_t bits = 0;
  bool Sampled() const { return (bits & kSampled) != 0; }
};

class SpanContext {
 public:
  SpanContext() = default;
  SpanContext(const TraceId& trace_id, const SpanId& span_id, TraceFlags flags, TraceState state, bool remote);

  const TraceId& GetTraceId() const { return ids_.trace_id; }
  const SpanId& GetSpanId() const { return ids_.span_id; }
  const core::SpanIds& Ids() const { return ids_; }
  TraceFlags Flags() const { return flags_; }
  const TraceState& State() const { return state_; }
  bool IsRemote() const { return remote_; }
  bool IsSampled() const { return flags_.Sampled(); }
  // Both identifiers non-zero.
  bool IsValid() const { return ids_.Valid(); }

 private:
  core::SpanIds ids_;
  TraceFlags flags_;
  TraceState state_;
  bool remote_ = false;
};

// Random, never all-zero identifiers.
TraceId NewTraceId();
SpanId NewSpanId();

}  // namespace nav::tracing
