#include "tools/ccu-simulator/geometry.h"

#include <cmath>
#include <numbers>

namespace nav::tools::ccu_simulator {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEarthRadiusMM = 6'371'009'000;  // the mean Earth radius the service uses
constexpr double kEarthRadiusM = kEarthRadiusMM / 1000;

// The offset as a bearing (beta, radians) and an arc (gamma, degrees), in the service's order of
// operations so that both directions agree to the last bit where they can.
void Arc(Offset offset, double heading, double* beta, double* gamma) {
  const double alpha = std::atan2(static_cast<double>(offset.x), static_cast<double>(offset.y));
  const double corrected = heading > 270 ? heading - 270 : heading + 90;
  *beta = corrected * kPi / 180 - alpha - kPi;
  const double r = std::sqrt(static_cast<double>(offset.x * offset.x + offset.y * offset.y));
  *gamma = r / kEarthRadiusMM * 180 / kPi;
}

}  // namespace

LatLon CentreFromAntenna(Offset offset, LatLon antenna, double heading) {
  double beta, gamma;
  Arc(offset, heading, &beta, &gamma);
  return {antenna.lat + std::cos(beta) * gamma,
          std::sin(beta) * gamma / std::cos(antenna.lat * kPi / 180) + antenna.lon};
}

LatLon AntennaFromCentre(Offset offset, LatLon centre, double heading) {
  double beta, gamma;
  Arc(offset, heading, &beta, &gamma);
  const double lat = centre.lat - std::cos(beta) * gamma;
  return {lat, centre.lon - std::sin(beta) * gamma / std::cos(lat * kPi / 180)};
}

Track::Pose Track::At(double seconds) const { return AtDistance(speed_kmh / 3.6 * seconds); }

Track::Pose Track::AtDistance(double s) const {
  const double h0 = heading * kPi / 180;
  double north, east, h = h0;
  if (radius_m == 0) {
    north = s * std::cos(h0);
    east = s * std::sin(h0);
  } else {
    h = h0 + s / radius_m;
    north = radius_m * (std::sin(h) - std::sin(h0));
    east = radius_m * (std::cos(h0) - std::cos(h));
  }
  double degrees = std::fmod(h * 180 / kPi, 360);
  if (degrees < 0) degrees += 360;
  return {{start.lat + north / kEarthRadiusM * 180 / kPi,
           start.lon + east / (kEarthRadiusM * std::cos(start.lat * kPi / 180)) * 180 / kPi},
          degrees};
}

}  // namespace nav::tools::ccu_simulator
