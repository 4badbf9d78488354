#include "libs/core/span.h"

#include <algorithm>

namespace core {

const ContextKey<std::shared_ptr<SpanHandle>> kCurrentSpanKey{"span"};

namespace {
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * N, '0');
  for (size_t i = 0; i < N; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}
template <size_t N>
bool NonZero(const std::array<uint8_t, N>& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}
}  // namespace

bool SpanIds::Valid() const { return NonZero(trace_id) && NonZero(span_id); }
std::string SpanIds::TraceIdHex() const { return Hex(trace_id); }
std::string SpanIds::SpanIdHex() const { return Hex(span_id); }

SpanIds SpanIdsFromContext(const Context& ctx) {
  const auto* span = ctx.Value(kCurrentSpanKey);
  if (!span || !*span) return {};
  return (*span)->Ids();
}

}  // namespace core
