#include "internal/model/gnss/nmea/fix_type.h"

#include <algorithm>

namespace nav::model::gnss::nmea {

std::string String(FixType type) {
  switch (type) {
    case FixTypeNone:
      return "NoFix";
    case FixType2D:
      return "2D";
    case FixType3D:
      return "3D";
    default:
      return "";
  }
}

const std::vector<std::string>& FixTypeTexts() {
  static const std::vector<std::string> texts{"1", "2", "3"};
  return texts;
}

FixType ParseFixType(std::string_view text) {
  const auto& texts = FixTypeTexts();
  const auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? FixTypeNone : static_cast<FixType>(FixTypeNone + (it - texts.begin()));
}

void to_json(nlohmann::json& j, FixType type) { j = static_cast<int>(type); }

void from_json(const nlohmann::json& j, FixType& type) { type = static_cast<FixType>(j.get<int>()); }

}  // namespace nav::model::gnss::nmea
