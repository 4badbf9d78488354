/*
 * Converts NMEA degrees and minutes to signed decimal degrees. The two-field ParseLatLong converts
 * directly and goes through the joined text when that fails; the one-text form hands over to
 * ParseGPS and replaces its detailed message with a general one.
 */
#include "internal/hal/ccu/nmea/latlong.h"

#include <cmath>
#include <string>

#include "internal/hal/ccu/nmea/numbers.h"

namespace nav::hal::ccu::nmea {

namespace {

// Decimal degrees of "dddmm.mmmm".
double Degrees(double v) {
  // 4807.038 splits into 48 degrees and 7.038 minutes, giving 48 + 0.1173 = 48.1173.
  const double degrees = std::floor(v / 100);
  return (v - 100 * degrees) / 60 + degrees;
}

}  // namespace

core::Result<double> ParseLatLong(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) {
    return core::Errorf("cannot parse [{}], no latitude or longitude", text);
  }
  auto value = ParseGPS(text);
  if (!value.ok()) return core::Errorf("cannot parse [{}], unknown format", text);
  return value;
}

core::Result<double> ParseLatLong(std::string_view number, std::string_view direction) {
  // A number that reads and one of the four directions hold no space, so joining them changes nothing.
  if (auto v = ParseDecimalFloat(number); v.ok()) {
    if (direction == "N" || direction == "E") return Degrees(*v);
    if (direction == "S" || direction == "W") return -Degrees(*v);
  }
  // Reached when the number or the direction is bad; parsing the joined text again yields the same
  // message as the one-text form.
  std::string text;
  text.reserve(number.size() + 1 + direction.size());
  text.append(number).append(" ").append(direction);
  return ParseLatLong(text);
}

core::Result<double> ParseGPS(std::string_view text) {
  const size_t space = text.find(' ');
  // Exactly one space is allowed, so a trailing or doubled space fails.
  if (space == std::string_view::npos || text.find(' ', space + 1) != std::string_view::npos) {
    return core::Errorf("invalid format: {}", text);
  }
  const std::string_view number = text.substr(0, space);
  const std::string_view direction = text.substr(space + 1);
  auto v = ParseDecimalFloat(number);
  if (!v.ok()) return core::Errorf("parse error: {}", v.error());
  // Directions are compared as they stand, so a lower-case "n" is refused.
  if (direction == "N" || direction == "E") return Degrees(*v);
  if (direction == "S" || direction == "W") return -Degrees(*v);
  return core::Errorf("invalid direction [{}]", direction);
}

}  // namespace nav::hal::ccu::nmea
