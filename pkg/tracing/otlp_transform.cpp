#include "pkg/tracing/otlp_transform.h"

#include <chrono>
#include <map>
#include <utility>
#include <variant>

namespace nav::tracing {
namespace {

namespace common = opentelemetry::proto::common::v1;
namespace trace = opentelemetry::proto::trace::v1;

void SetValue(const AttributeValue& value, common::AnyValue* out) {
  std::visit(
      [out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out->set_bool_value(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out->set_int_value(v);
        } else if constexpr (std::is_same_v<T, double>) {
          out->set_double_value(v);
        } else {
          out->set_string_value(v);
        }
      },
      value.Get());
}

template <typename Repeated>
void AddAttributes(const Attributes& attributes, Repeated* out) {
  for (const auto& attribute : attributes) {
    auto* kv = out->Add();
    kv->set_key(attribute.key);
    SetValue(attribute.value, kv->mutable_value());
  }
}

uint64_t UnixNanos(TimePoint time) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return nanos > 0 ? static_cast<uint64_t>(nanos) : 0;
}

trace::Span_SpanKind Kind(SpanKind kind) {
  switch (kind) {
    case SpanKind::kInternal:
      return trace::Span::SPAN_KIND_INTERNAL;
    case SpanKind::kServer:
      return trace::Span::SPAN_KIND_SERVER;
    case SpanKind::kClient:
      return trace::Span::SPAN_KIND_CLIENT;
    case SpanKind::kProducer:
      return trace::Span::SPAN_KIND_PRODUCER;
    case SpanKind::kConsumer:
      return trace::Span::SPAN_KIND_CONSUMER;
  }
  return trace::Span::SPAN_KIND_UNSPECIFIED;
}

trace::Status_StatusCode Code(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return trace::Status::STATUS_CODE_OK;
    case StatusCode::kError:
      return trace::Status::STATUS_CODE_ERROR;
    case StatusCode::kUnset:
      break;
  }
  return trace::Status::STATUS_CODE_UNSET;
}

template <size_t N>
std::string Bytes(const std::array<uint8_t, N>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), N);
}

void FillSpan(const SpanData& data, trace::Span* span) {
  span->set_trace_id(Bytes(data.span_context.GetTraceId()));
  span->set_span_id(Bytes(data.span_context.GetSpanId()));
  span->set_trace_state(data.span_context.State().ToString());
  if (data.parent_span_id != SpanId{}) span->set_parent_span_id(Bytes(data.parent_span_id));
  span->set_name(data.name);
  span->set_kind(Kind(data.kind));
  span->set_start_time_unix_nano(UnixNanos(data.start));
  span->set_end_time_unix_nano(UnixNanos(data.end));
  AddAttributes(data.attributes, span->mutable_attributes());
  span->set_dropped_attributes_count(data.dropped_attributes);
  for (const auto& event : data.events) {
    auto* out = span->add_events();
    out->set_time_unix_nano(UnixNanos(event.time));
    out->set_name(event.name);
    AddAttributes(event.attributes, out->mutable_attributes());
    out->set_dropped_attributes_count(event.dropped_attributes);
  }
  span->set_dropped_events_count(data.dropped_events);
  span->mutable_status()->set_code(Code(data.status.code));
  span->mutable_status()->set_message(data.status.description);
}

}  // namespace

opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest ToOtlpRequest(const std::vector<SpanData>& spans) {
  opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest request;
  // Resources are shared by pointer among the spans of one provider; scopes are matched by value.
  std::map<const Resource*, trace::ResourceSpans*> by_resource;
  std::map<std::pair<trace::ResourceSpans*, std::pair<std::string, std::string>>, trace::ScopeSpans*> by_scope;
  for (const auto& data : spans) {
    trace::ResourceSpans*& resource_spans = by_resource[data.resource.get()];
    if (!resource_spans) {
      resource_spans = request.add_resource_spans();
      if (data.resource) AddAttributes(data.resource->GetAttributes(), resource_spans->mutable_resource()->mutable_attributes());
    }
    trace::ScopeSpans*& scope_spans = by_scope[{resource_spans, {data.scope.name, data.scope.version}}];
    if (!scope_spans) {
      scope_spans = resource_spans->add_scope_spans();
      scope_spans->mutable_scope()->set_name(data.scope.name);
      scope_spans->mutable_scope()->set_version(data.scope.version);
    }
    FillSpan(data, scope_spans->add_spans());
  }
  return request;
}

}  // namespace nav::tracing
