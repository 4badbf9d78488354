// Finished spans in the OTLP wire form: one ResourceSpans per resource, one ScopeSpans per tracer.
#pragma once

#include <vector>

#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "pkg/tracing/span_data.h"

namespace nav::tracing {

opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest ToOtlpRequest(const std::vector<SpanData>& spans);

}  // namespace nav::tracing
