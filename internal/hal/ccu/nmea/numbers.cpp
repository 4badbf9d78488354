#include "internal/hal/ccu/nmea/numbers.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace nav::hal::ccu::nmea {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t CountDigits(std::string_view s, size_t pos) {
  size_t n = 0;
  while (pos + n < s.size() && IsDigit(s[pos + n])) ++n;
  return n;
}

core::Error Invalid(std::string_view text) { return core::Errorf("parsing \"{}\": invalid syntax", text); }
core::Error OutOfRange(std::string_view text) { return core::Errorf("parsing \"{}\": value out of range", text); }

bool IsDecimalFloat(std::string_view s) {
  size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
  const size_t whole = CountDigits(s, pos);
  pos += whole;
  size_t fraction = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    fraction = CountDigits(s, pos);
    pos += fraction;
  }
  if (whole + fraction == 0) return false;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    const size_t exponent = CountDigits(s, pos);
    if (exponent == 0) return false;
    pos += exponent;
  }
  return pos == s.size();
}

}  // namespace

core::Result<double> ParseDecimalFloat(std::string_view text) {
  if (!IsDecimalFloat(text)) return Invalid(text);
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return OutOfRange(text);
  return value;
}

core::Result<uint32_t> ParseDecimalUint32(std::string_view text) {
  if (text.empty() || CountDigits(text, 0) != text.size()) return Invalid(text);
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return OutOfRange(text);
  return value;
}

core::Result<int64_t> ParseDecimalInt64(std::string_view text) {
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const size_t sign = signed_text ? 1 : 0;
  if (text.size() == sign || CountDigits(text, sign) != text.size() - sign) return Invalid(text);
  const std::string_view digits = text.front() == '+' ? text.substr(1) : text;  // from_chars takes no plus sign
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc()) return OutOfRange(text);
  return value;
}

}  // namespace nav::hal::ccu::nmea
