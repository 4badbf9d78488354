#include "pkg/tracing/span_context.h"

#include <algorithm>
#include <random>
#include <utility>

namespace nav::tracing {

SpanContext::SpanContext(const TraceId& trace_id, const SpanId& span_id, TraceFlags flags, TraceState state,
                         bool remote)
    : flags_(flags), state_(std::move(state)), remote_(remote) {
  ids_.trace_id = trace_id;
  ids_.span_id = span_id;
}

namespace {

std::mt19937_64& Generator() {
  thread_local std::mt19937_64 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  return generator;
}

template <size_t N>
std::array<uint8_t, N> RandomNonZero() {
  std::array<uint8_t, N> bytes{};
  while (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
    for (size_t i = 0; i < N; i += 8) {
      uint64_t word = Generator()();
      for (size_t j = 0; j < 8 && i + j < N; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
  }
  return bytes;
}

}  // namespace

TraceId NewTraceId() { return RandomNonZero<16>(); }
SpanId NewSpanId() { return RandomNonZero<8>(); }

}  // namespace nav::tracing
