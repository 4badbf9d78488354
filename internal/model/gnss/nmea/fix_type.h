// FixType: the GSA fix type of a GNSS measurement. Its text form is the display text of the
// outputs ("NoFix", "2D", "3D"; empty while unknown) and its JSON form the number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nav::model::gnss::nmea {

enum FixType : int {
  FixTypeUnknown = 0,  // no GSA applied
  FixTypeNone = 1,
  FixType2D = 2,
  FixType3D = 3,
};

std::string String(FixType type);

// The NMEA texts a GSA may carry: "1" to "3".
const std::vector<std::string>& FixTypeTexts();

// The value of one of FixTypeTexts; FixTypeNone (not FixTypeUnknown) for anything else, since a GSA
// was seen.
FixType ParseFixType(std::string_view text);

void to_json(nlohmann::json& j, FixType type);
void from_json(const nlohmann::json& j, FixType& type);

}  // namespace nav::model::gnss::nmea
