// Antenna: which of the RSU's two GNSS receivers (one per cab) a measurement comes from. Its text
// form is "GNSS1", "GNSS2" or "Unknown"; its JSON form is that text as a string.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nav::model::gnss {

enum Antenna : int {
  AntennaUnknown = 0,
  AntennaGNSS1 = 1,
  AntennaGNSS2 = 2,
};

inline constexpr Antenna MaxAntenna = AntennaGNSS2;

std::string String(Antenna antenna);

// "GNSS1" or "GNSS2" in any letter case; AntennaUnknown for anything else (also "Unknown").
Antenna ParseAntenna(std::string_view text);

// The antenna in the other cab; AntennaUnknown stays unknown.
Antenna Other(Antenna antenna);

void to_json(nlohmann::json& j, Antenna antenna);
// Takes a JSON string and applies ParseAntenna; anything else throws nlohmann::json::type_error.
void from_json(const nlohmann::json& j, Antenna& antenna);

}  // namespace nav::model::gnss
