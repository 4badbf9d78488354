#include "libs/config/convert.h"

#include <array>

namespace cfgstore {

core::Error FromText(std::string_view text, bool& out) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  if (text.empty()) {
    out = false;
    return {};
  }
  for (std::string_view t : kTrue) {
    if (text == t) {
      out = true;
      return {};
    }
  }
  for (std::string_view f : kFalse) {
    if (text == f) {
      out = false;
      return {};
    }
  }
  return core::New(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", Quote(text)));
}

core::Error FromText(std::string_view text, std::string& out) {
  out = std::string(text);
  return {};
}

core::Error FromText(std::string_view text, core::Duration& out) {
  core::Result<core::Duration> parsed = core::ParseDuration(text);
  if (!parsed.ok()) return parsed.error();
  out = *parsed;
  return {};
}

std::string ToText(bool value) { return value ? "true" : "false"; }
std::string ToText(const std::string& value) { return value; }
std::string ToText(core::Duration value) { return core::FormatDuration(value); }

std::string RedactURL(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string redacted(url.substr(0, colon + 1));
  redacted += "xxxxx";
  redacted += url.substr(at);
  return redacted;
}

}  // namespace cfgstore
