// Position: where the RSU is taken to be, either at a GNSS antenna or, once the antenna's mounting
// offset is applied, at the centre of the RSU. Distinct from the measured position of a
// Measurement, which is always the antenna's.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace nav::streams::gnss {

enum PositionType : int {
  PositionTypeAntenna = 0,
  PositionTypeCenter = 1,
};

// "Antenna" or "Center"; "PositionType(n)" for any other value.
std::string String(PositionType type);

struct Position {
  double Latitude = 0;   // decimal degrees
  double Longitude = 0;  // decimal degrees
  PositionType Type = PositionTypeAntenna;

  friend bool operator==(const Position&, const Position&) = default;  // exact
};

// JSON form: {"Latitude", "Longitude", "Type" as its number}.
void to_json(nlohmann::json& j, const Position& p);

// The mean Earth radius in millimetres, the unit of the masterdata offsets.
inline constexpr double kRadiusOfEarth = 6'371'009'000;

// The RSU centre seen from an antenna at `latitude`, `longitude` (degrees) heading `heading`
// (degrees), mounted at the offset `x`, `y` (millimetres) from the centre as seen from `cab`
// ("cab2" mirrors the offset). The 64-bit floating-point steps run in a fixed order, so the result is
// the same to the last bit wherever it is computed. None for an offset too large to square in 64-bit
// integers (thousands of kilometres: no real mounting).
std::optional<Position> GetCenterPosition(int64_t x, int64_t y, std::string_view cab, double latitude, double longitude,
                                          double heading);

}  // namespace nav::streams::gnss
