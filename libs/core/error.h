// Errors as values: a nullable handle to an immutable node with a text and its causes.
// Identity (not text) decides `Is`; wrapping keeps the cause testable; joining combines causes.
// An error returned is never dropped silently: the compiler refuses a discarded one, and a caller
// that has nothing to do with it says so with a `(void)` cast and the reason beside it.
#pragma once

#include <fmt/format.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // A new error with its own identity; sentinels (ErrConnect and the like) are made this way.
  static Error New(std::string text);
  // A new error whose text is given and whose causes stay testable with Is.
  static Error Wrapping(std::string text, std::vector<Error> causes);

  explicit operator bool() const { return node_ != nullptr; }
  // The error's text; empty for no error.
  const std::string& Text() const;
  const std::vector<Error>& Causes() const;

  // True when this error, or any error it wraps or joins, is `target` (by identity).
  bool Is(const Error& target) const;

  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node {
    std::string text;
    std::vector<Error> causes;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

inline Error New(std::string text) { return Error::New(std::move(text)); }

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }

// Joins the non-empty errors; their texts are separated by line breaks. No error when all are empty.
Error Join(std::vector<Error> errors);
inline Error Join(std::initializer_list<Error> errors) { return Join(std::vector<Error>(errors)); }

namespace detail {
inline void CollectCauses(std::vector<Error>&) {}
template <typename First, typename... Rest>
void CollectCauses(std::vector<Error>& causes, const First& first, const Rest&... rest) {
  if constexpr (std::is_same_v<std::decay_t<First>, Error>) {
    if (first) causes.push_back(first);
  }
  CollectCauses(causes, rest...);
}
}  // namespace detail

// Formats a new error with {fmt}; every Error argument is printed as its text and wrapped as a
// cause, so `Is` still finds it (the "%w" of the system's error texts).
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::vector<Error> causes;
  detail::CollectCauses(causes, args...);
  return Error::Wrapping(fmt::format(format, std::forward<Args>(args)...), std::move(causes));
}

}  // namespace core

template <>
struct fmt::formatter<core::Error> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const core::Error& err, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(err ? std::string_view(err.Text()) : "<nil>", ctx);
  }
};
