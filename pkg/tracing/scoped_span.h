// A span that ends when it leaves its scope, on every way out (early returns and exceptions
// included), so that no path of an operation forgets to end its span.
//
// Ownership: holds the span shared; moving hands the ending over, and a moved-from or empty guard
// ends nothing. The span stays usable through the guard until the guard ends it. Not thread-safe
// itself; the span behind it is.
#pragma once

#include <memory>
#include <utility>

#include "pkg/tracing/span.h"

namespace nav::tracing {

class ScopedSpan {
 public:
  ScopedSpan() = default;  // holds nothing
  explicit ScopedSpan(std::shared_ptr<Span> span) : span_(std::move(span)) {}
  ~ScopedSpan() { End(); }

  ScopedSpan(ScopedSpan&& other) noexcept = default;
  // Ends the span held so far, then takes over `other`'s.
  ScopedSpan& operator=(ScopedSpan&& other) noexcept {
    if (this != &other) {
      End();
      span_ = std::move(other.span_);
    }
    return *this;
  }
  ScopedSpan(const ScopedSpan&) = delete;
  ScopedSpan& operator=(const ScopedSpan&) = delete;

  // Ends the span now, for a span whose end comes before its scope's; the guard then holds nothing.
  void End() {
    if (span_) std::exchange(span_, nullptr)->End();
  }

  explicit operator bool() const { return span_ != nullptr; }
  Span* operator->() const { return span_.get(); }
  Span& operator*() const { return *span_; }

 private:
  std::shared_ptr<Span> span_;
};

}  // namespace nav::tracing
