#include "internal/model/gnss/antenna.h"

#include <fmt/format.h>

#include "libs/core/ascii.h"

namespace nav::model::gnss {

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
  if (core::EqualFold(text, "GNSS1")) return AntennaGNSS1;
  if (core::EqualFold(text, "GNSS2")) return AntennaGNSS2;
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
