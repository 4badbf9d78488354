/*
 * Turns an antenna's position, heading and mounting offset into the position of the RSU centre,
 * and gives positions their text and JSON forms. The offset becomes a distance and a bearing,
 * which are then converted to degrees of latitude and longitude. Integer overflow is checked
 * before any floating-point step.
 */
#include "internal/streams/gnss/position.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace nav::streams::gnss {

std::string String(PositionType type) {
  switch (type) {
    case PositionTypeAntenna:
      return "Antenna";
    case PositionTypeCenter:
      return "Center";
  }
  return fmt::format("PositionType({})", static_cast<int>(type));
}

void to_json(nlohmann::json& j, const Position& p) {
  j = {{"Latitude", p.Latitude}, {"Longitude", p.Longitude}, {"Type", static_cast<int>(p.Type)}};
}

namespace {

// The heading turned so that 0 points along the offset's y axis.
double HeadingCorrection(double heading) { return heading > 270 ? heading - 270 : heading + 90; }

}  // namespace

std::optional<Position> GetCenterPosition(int64_t x, int64_t y, std::string_view cab, double latitude, double longitude,
                                          double heading) {
  constexpr double pi = std::numbers::pi;
  // Negating the smallest int64_t overflows, so the mirroring needs its own check.
  if (cab == "cab2" && (__builtin_sub_overflow(0, x, &x) || __builtin_sub_overflow(0, y, &y))) return std::nullopt;
  int64_t xx = 0, yy = 0, squares = 0;
  if (__builtin_mul_overflow(x, x, &xx) || __builtin_mul_overflow(y, y, &yy) ||
      __builtin_add_overflow(xx, yy, &squares)) {
    return std::nullopt;
  }
  const double alpha = std::atan2(static_cast<double>(x), static_cast<double>(y));
  // For x = 10000, y = 0, heading 0: alpha is pi/2, the corrected heading 90 degrees, so beta is
  // -pi and the latitude drops by gamma, about 0.00009 degrees.
  const double beta = HeadingCorrection(heading) * pi / 180 - alpha - pi;
  const double r = std::sqrt(static_cast<double>(squares));
  const double gamma = r / kRadiusOfEarth * 180 / pi;
  return Position{
      latitude + std::cos(beta) * gamma,
      std::sin(beta) * gamma / std::cos(latitude * pi / 180) + longitude,
      PositionTypeCenter,
  };
}

}  // namespace nav::streams::gnss
