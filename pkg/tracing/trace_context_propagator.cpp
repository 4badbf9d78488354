#include "pkg/tracing/trace_context_propagator.h"

#include <fmt/format.h>

#include "pkg/tracing/span.h"

namespace nav::tracing {
namespace {

int LowerHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Lower-case hex digits into bytes; false on any other character.
template <size_t N>
bool DecodeHex(std::string_view text, std::array<uint8_t, N>& out) {
  if (text.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    int high = LowerHex(text[2 * i]);
    int low = LowerHex(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace

std::optional<SpanContext> ParseTraceParent(std::string_view header) {
  // version "-" trace-id "-" parent-id "-" trace-flags, 55 characters for version 00; later
  // versions may append "-" and more fields.
  if (header.size() < 55 || header[2] != '-' || header[35] != '-' || header[52] != '-') return std::nullopt;
  std::array<uint8_t, 1> version{};
  std::array<uint8_t, 1> flags{};
  TraceId trace_id{};
  SpanId span_id{};
  if (!DecodeHex(header.substr(0, 2), version) || version[0] == 0xff) return std::nullopt;
  if (version[0] == 0 && header.size() != 55) return std::nullopt;
  if (header.size() > 55 && header[55] != '-') return std::nullopt;
  if (!DecodeHex(header.substr(3, 32), trace_id) || !DecodeHex(header.substr(36, 16), span_id) ||
      !DecodeHex(header.substr(53, 2), flags)) {
    return std::nullopt;
  }
  SpanContext span_context(trace_id, span_id, TraceFlags{static_cast<uint8_t>(flags[0] & TraceFlags::kSampled)},
                           TraceState(), true);
  if (!span_context.IsValid()) return std::nullopt;
  return span_context;
}

std::string FormatTraceParent(const SpanContext& span_context) {
  return fmt::format("00-{}-{}-{:02x}", span_context.Ids().TraceIdHex(), span_context.Ids().SpanIdHex(),
                     span_context.Flags().bits & TraceFlags::kSampled);
}

void TraceContextPropagator::Inject(const core::Context& ctx, core::Carrier& carrier) const {
  SpanContext span_context = SpanContextFromContext(ctx);
  if (!span_context.IsValid()) return;
  carrier["traceparent"] = FormatTraceParent(span_context);
  if (!span_context.State().Empty()) carrier["tracestate"] = span_context.State().ToString();
}

core::Context TraceContextPropagator::Extract(const core::Context& ctx, const core::Carrier& carrier) const {
  auto parent = carrier.find("traceparent");
  if (parent == carrier.end()) return ctx;
  auto parsed = ParseTraceParent(parent->second);
  if (!parsed) return ctx;
  TraceState state;
  if (auto found = carrier.find("tracestate"); found != carrier.end()) {
    if (auto parsed_state = TraceState::Parse(found->second); parsed_state.ok()) state = std::move(*parsed_state);
  }
  return ContextWithRemoteSpanContext(
      ctx, SpanContext(parsed->GetTraceId(), parsed->GetSpanId(), parsed->Flags(), std::move(state), true));
}

}  // namespace nav::tracing
