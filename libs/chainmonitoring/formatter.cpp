#include "libs/chainmonitoring/formatter.h"

#include <fmt/format.h>

#include <cstdio>

namespace chainmonitoring {

// The C library's printf, so values round and print exactly as the format string says.
std::string Formatter::Format(double value) const {
  const std::string format = GetFormatString();
  char small[64];
  int n = std::snprintf(small, sizeof small, format.c_str(), value);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string large(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), format.c_str(), value);
  large.resize(static_cast<size_t>(n));
  return large;
}

std::string FloatFormatter::GetFormatString() const {
  return precision_ == 0 ? std::string("%f") : fmt::format("%.{}f", precision_);
}

const FloatFormatter& DefaultFloatFormatter() {
  static const FloatFormatter formatter(1);
  return formatter;
}

}  // namespace chainmonitoring
