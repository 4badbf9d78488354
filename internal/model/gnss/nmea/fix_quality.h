// FixQuality: the GGA fix quality of a GNSS measurement. Its text form is the decimal number and
// its JSON form the number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nav::model::gnss::nmea {

enum FixQuality : int {
  FixQualityInvalid = 0,  // no fix
  FixQualityGPS = 1,
  FixQualityDGPS = 2,  // differential
  FixQualityPPS = 3,
  FixQualityRTK = 4,   // real-time kinematic
  FixQualityFRTK = 5,  // float RTK
  FixQualityEST = 6,   // estimated (dead reckoning)
};

std::string String(FixQuality quality);

// The NMEA texts a GGA may carry: "0" to "6".
const std::vector<std::string>& FixQualityTexts();

// The value of one of FixQualityTexts; FixQualityInvalid for anything else.
FixQuality ParseFixQuality(std::string_view text);

void to_json(nlohmann::json& j, FixQuality quality);
void from_json(const nlohmann::json& j, FixQuality& quality);

}  // namespace nav::model::gnss::nmea
