// A value or an error: the return type of fallible operations that produce something.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "libs/core/error.h"

namespace core {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error err) : state_(std::move(err)) {   // NOLINT(google-explicit-constructor)
    assert(std::get<Error>(state_) && "a failed Result needs an error");
  }

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  const Error& error() const {
    static const Error kNone;
    return ok() ? kNone : std::get<Error>(state_);
  }
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T value_or(T fallback) const { return ok() ? std::get<T>(state_) : std::move(fallback); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace core
