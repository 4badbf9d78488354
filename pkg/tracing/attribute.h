// Span attributes: named values of the four kinds the export format carries as scalars.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace nav::tracing {

class AttributeValue {
 public:
  using Variant = std::variant<bool, int64_t, double, std::string>;

  AttributeValue(bool value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  AttributeValue(T value) : value_(static_cast<int64_t>(value)) {}  // NOLINT(google-explicit-constructor)
  AttributeValue(double value) : value_(value) {}                    // NOLINT(google-explicit-constructor)
  AttributeValue(std::string value) : value_(std::move(value)) {}    // NOLINT(google-explicit-constructor)
  AttributeValue(std::string_view value) : value_(std::string(value)) {}  // NOLINT(google-explicit-constructor)
  AttributeValue(const char* value) : value_(std::string(value)) {}       // NOLINT(google-explicit-constructor)

  const Variant& Get() const { return value_; }
  friend bool operator==(const AttributeValue&, const AttributeValue&) = default;

 private:
  Variant value_;
};

struct KeyValue {
  std::string key;
  AttributeValue value;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

using Attributes = std::vector<KeyValue>;

}  // namespace nav::tracing
