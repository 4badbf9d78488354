#include "pkg/itclient/json_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "libs/core/error.h"

namespace nav::itclient {
namespace {

core::Error AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return core::Errorf("unsupported value: {}", std::isnan(value) ? "NaN" : "Inf");
  const double magnitude = std::fabs(value);
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  std::array<char, 400> buffer{};  // the longest fixed form of a double below 1e21 fits with room
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  // A negative exponent keeps a single digit: "1e-7", not "1e-07".
  if (exponent && text.size() >= 4 && text.substr(text.size() - 4, 3) == "e-0") {
    out.append(text.substr(0, text.size() - 2));
    out.push_back(text.back());
    return {};
  }
  out.append(text);
  return {};
}

core::Error Append(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        out.append(nlohmann::ordered_json(key).dump());
        out.push_back(':');
        if (core::Error err = Append(out, member)) return err;
      }
      out.push_back('}');
      return {};
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (core::Error err = Append(out, element)) return err;
      }
      out.push_back(']');
      return {};
    }
    case nlohmann::json::value_t::number_float:
      return AppendNumber(out, value.get<double>());
    default:
      out.append(value.dump());  // strings, integers, booleans, null
      return {};
  }
}

}  // namespace

core::Result<std::string> MarshalJSON(const nlohmann::ordered_json& document) {
  std::string out;
  try {
    if (core::Error err = Append(out, document)) return err;
  } catch (const nlohmann::json::exception& err) {
    return core::New(err.what());
  }
  return out;
}

}  // namespace nav::itclient
