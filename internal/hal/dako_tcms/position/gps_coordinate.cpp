#include "internal/hal/dako_tcms/position/gps_coordinate.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nav::hal::dako_tcms::position {

const core::Error ErrNotExpressible = core::New("angle cannot be expressed in degrees, minutes and seconds");

core::Result<qel::navigation::train::tcms_kavo_interface::GPSCoordinate> NewGPSCoordinate(double degrees) {
  if (!std::isfinite(degrees) || std::fabs(degrees) >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return core::Errorf("{}: {}", ErrNotExpressible, degrees);
  }
  const double x = std::fabs(degrees);
  const double d = std::floor(x);
  uint32_t minutes = static_cast<uint32_t>((x - d) * 60.0);
  double s = (x - d - minutes / 60.0) * 3600.0;
  if (s < 0) s = 0;
  const double ws = std::floor(s);
  uint32_t seconds = static_cast<uint32_t>(ws);
  uint32_t hundredths = static_cast<uint32_t>(std::round((s - ws) * 100.0));
  int64_t whole = static_cast<int64_t>(d);
  if (hundredths >= 100) {
    hundredths -= 100;
    ++seconds;
  }
  if (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    ++whole;
  }
  if (degrees < 0 && whole == 0 && (minutes | seconds | hundredths) != 0) {
    return core::Errorf("{}: {} lies between -1 and 0 degrees", ErrNotExpressible, degrees);
  }
  qel::navigation::train::tcms_kavo_interface::GPSCoordinate coordinate;
  coordinate.set_degrees(static_cast<int32_t>(degrees < 0 ? -whole : whole));
  coordinate.set_minutes(minutes);
  coordinate.set_seconds(seconds);
  coordinate.set_seconds_100(hundredths);
  return coordinate;
}

}  // namespace nav::hal::dako_tcms::position
