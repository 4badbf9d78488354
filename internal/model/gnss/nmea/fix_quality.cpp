#include "internal/model/gnss/nmea/fix_quality.h"

#include <algorithm>

namespace nav::model::gnss::nmea {

std::string String(FixQuality quality) { return std::to_string(static_cast<int>(quality)); }

const std::vector<std::string>& FixQualityTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int q = FixQualityInvalid; q <= FixQualityEST; ++q) all.push_back(std::to_string(q));
    return all;
  }();
  return texts;
}

FixQuality ParseFixQuality(std::string_view text) {
  const auto& texts = FixQualityTexts();
  const auto it = std::find(texts.begin(), texts.end(), text);
  return it == texts.end() ? FixQualityInvalid : static_cast<FixQuality>(it - texts.begin());
}

void to_json(nlohmann::json& j, FixQuality quality) { j = static_cast<int>(quality); }

void from_json(const nlohmann::json& j, FixQuality& quality) { quality = static_cast<FixQuality>(j.get<int>()); }

}  // namespace nav::model::gnss::nmea
