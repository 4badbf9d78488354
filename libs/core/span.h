// The identity of the current trace span, as far as code below the tracer needs it (log lines carry
// trace_id and span_id). The tracer's spans implement this interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "libs/core/context.h"

namespace core {

struct SpanIds {
  std::array<uint8_t, 16> trace_id{};
  std::array<uint8_t, 8> span_id{};

  bool Valid() const;
  std::string TraceIdHex() const;  // 32 lower-case hex digits
  std::string SpanIdHex() const;   // 16 lower-case hex digits
};

class SpanHandle {
 public:
  virtual ~SpanHandle() = default;
  virtual SpanIds Ids() const = 0;
};

// The context value that holds the current span.
extern const ContextKey<std::shared_ptr<SpanHandle>> kCurrentSpanKey;

// The current span's identity, or all zeros when the context holds none.
SpanIds SpanIdsFromContext(const Context& ctx);

}  // namespace core
