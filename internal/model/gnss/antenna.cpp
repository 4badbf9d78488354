#include "internal/model/gnss/antenna.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace nav::model::gnss {

namespace {

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string String(Antenna antenna) {
  switch (antenna) {
    case AntennaGNSS1:
      return "GNSS1";
    case AntennaGNSS2:
      return "GNSS2";
    default:
      return "Unknown";
  }
}

Antenna ParseAntenna(std::string_view text) {
  if (EqualFoldASCII(text, "GNSS1")) return AntennaGNSS1;
  if (EqualFoldASCII(text, "GNSS2")) return AntennaGNSS2;
  return AntennaUnknown;
}

Antenna Other(Antenna antenna) {
  switch (antenna) {
    case AntennaGNSS1:
      return AntennaGNSS2;
    case AntennaGNSS2:
      return AntennaGNSS1;
    default:
      return AntennaUnknown;
  }
}

void to_json(nlohmann::json& j, Antenna antenna) { j = String(antenna); }

void from_json(const nlohmann::json& j, Antenna& antenna) {
  if (!j.is_string()) {
    throw nlohmann::json::type_error::create(302, fmt::format("antenna must be a string, not {}", j.type_name()),
                                             &j);
  }
  antenna = ParseAntenna(j.get_ref<const std::string&>());
}

}  // namespace nav::model::gnss
