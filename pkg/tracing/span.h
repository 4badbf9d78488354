// The span contract every instrumented package uses, and the context helpers that carry the
// current span. A span is recording only when the process-wide provider samples it; otherwise all
// its setters do nothing, so instrumentation never needs to ask.
#pragma once

#include <memory>
#include <string>

#include "libs/core/context.h"
#include "libs/core/error.h"
#include "libs/core/span.h"
#include "pkg/tracing/attribute.h"
#include "pkg/tracing/span_context.h"

namespace nav::tracing {

enum class SpanKind { kInternal, kServer, kClient, kProducer, kConsumer };

enum class StatusCode { kUnset, kOk, kError };

class Span : public core::SpanHandle {
 public:
  core::SpanIds Ids() const final { return GetSpanContext().Ids(); }

  virtual const SpanContext& GetSpanContext() const = 0;
  virtual bool IsRecording() const = 0;
  virtual void SetName(std::string name) = 0;
  // Unset is ignored and Ok is final; the description is kept only with Error.
  virtual void SetStatus(StatusCode code, std::string description = {}) = 0;
  // Replaces an attribute of the same key.
  virtual void SetAttribute(std::string key, AttributeValue value) = 0;
  virtual void AddEvent(std::string name, Attributes attributes = {}) = 0;
  // An "exception" event with the error's text; nothing for no error. The status is not changed.
  virtual void RecordError(const core::Error& err, Attributes attributes = {}) = 0;
  // Ends the span; later calls and later setters do nothing.
  virtual void End() = 0;
};

// A span that records nothing and only carries an identity (a remote parent, an unsampled span).
class NonRecordingSpan final : public Span {
 public:
  explicit NonRecordingSpan(SpanContext span_context) : span_context_(std::move(span_context)) {}
  const SpanContext& GetSpanContext() const override { return span_context_; }
  bool IsRecording() const override { return false; }
  void SetName(std::string) override {}
  void SetStatus(StatusCode, std::string) override {}
  void SetAttribute(std::string, AttributeValue) override {}
  void AddEvent(std::string, Attributes) override {}
  void RecordError(const core::Error&, Attributes) override {}
  void End() override {}

 private:
  SpanContext span_context_;
};

// The shared span with an invalid identity, handed out while tracing is off.
const std::shared_ptr<Span>& NoopSpan();

// `ctx` with `span` as its current span (the logger reads its identifiers from there).
core::Context ContextWithSpan(const core::Context& ctx, std::shared_ptr<Span> span);
// `ctx` with a non-recording span carrying a span context taken from a carrier.
core::Context ContextWithRemoteSpanContext(const core::Context& ctx, const SpanContext& span_context);
// The current span, or NoopSpan() when the context holds none.
std::shared_ptr<Span> SpanFromContext(const core::Context& ctx);
// The current span's context; invalid when there is none.
SpanContext SpanContextFromContext(const core::Context& ctx);

}  // namespace nav::tracing
