// The text conversions of scalar configuration values. Texts come from YAML files and environment
// variables alike, so every field type is read from text. An empty text gives false and 0, as an
// empty variable means "not set"; any other text that does not convert is an error.
#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "libs/core/quote.h"
#include "libs/core/duration.h"
#include "libs/core/error.h"

namespace cfgstore {

using core::Quote;

// "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE", "false", "False".
core::Error FromText(std::string_view text, bool& out);
core::Error FromText(std::string_view text, std::string& out);
// Duration text with units ("500ms", "3s"); only "0" may go without a unit.
core::Error FromText(std::string_view text, core::Duration& out);

// A decimal number, with a sign for signed types, that fits the type.
template <typename T>
  requires std::integral<T> && (!std::same_as<T, bool>)
core::Error FromText(std::string_view text, T& out) {
  const char* kind = std::is_signed_v<T> ? "ParseInt" : "ParseUint";
  if (text.empty()) {
    out = 0;
    return {};
  }
  std::string_view digits = text;
  if constexpr (std::is_signed_v<T>) {
    if (digits.front() == '+') digits.remove_prefix(1);
  }
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return core::New(fmt::format("strconv.{}: parsing {}: value out of range", kind, Quote(text)));
  }
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.front() == '+') {
    return core::New(fmt::format("strconv.{}: parsing {}: invalid syntax", kind, Quote(text)));
  }
  out = value;
  return {};
}

std::string ToText(bool value);
std::string ToText(const std::string& value);
std::string ToText(core::Duration value);
template <typename T>
  requires std::integral<T> && (!std::same_as<T, bool>)
std::string ToText(T value) {
  return std::to_string(value);
}

// The URL with the password of its user information replaced by "xxxxx" ("amqps://user:xxxxx@host").
// Everything before the last "@" counts as user information, so a password holding "/" or "@" is
// masked as a whole; a text without a password comes back unchanged.
std::string RedactURL(std::string_view url);

}  // namespace cfgstore
