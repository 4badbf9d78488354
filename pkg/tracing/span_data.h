// A finished span as handed to processors and exporters: an immutable snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/tracing/attribute.h"
#include "pkg/tracing/resource.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/span_context.h"

namespace nav::tracing {

using TimePoint = std::chrono::system_clock::time_point;

// The library that created a span: the tracer's name and version.
struct InstrumentationScope {
  std::string name;
  std::string version;
  friend bool operator==(const InstrumentationScope&, const InstrumentationScope&) = default;
};

struct SpanEvent {
  std::string name;
  TimePoint time;
  Attributes attributes;
  uint32_t dropped_attributes = 0;
};

struct SpanStatus {
  StatusCode code = StatusCode::kUnset;
  std::string description;
};

struct SpanData {
  SpanContext span_context;
  SpanId parent_span_id{};  // zeros for a root span
  std::string name;
  SpanKind kind = SpanKind::kInternal;
  TimePoint start;
  TimePoint end;
  Attributes attributes;
  uint32_t dropped_attributes = 0;
  std::vector<SpanEvent> events;
  uint32_t dropped_events = 0;
  SpanStatus status;
  InstrumentationScope scope;
  std::shared_ptr<const Resource> resource;
};

}  // namespace nav::tracing
