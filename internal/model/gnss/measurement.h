// Measurement: one combined GNSS fix of one antenna (position, heading and speed, quality), built
// from an RMC, a GSA and a GGA sentence. A plain value, copied freely.
#pragma once

#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "internal/model/gnss/antenna.h"
#include "internal/model/gnss/nmea/fix_quality.h"
#include "internal/model/gnss/nmea/fix_type.h"

namespace nav::model::gnss {

struct Position {
  double Latitude = 0;   // signed decimal degrees, north positive
  double Longitude = 0;  // signed decimal degrees, east positive
  double Elevation = 0;  // the GGA altitude as received
  friend bool operator==(const Position&, const Position&) = default;
};

struct HeadingSpeed {
  double Heading = 0;  // course over ground in degrees, as received
  double Speed = 0;    // km/h with three decimals
  friend bool operator==(const HeadingSpeed&, const HeadingSpeed&) = default;
};

struct Quality {
  double PDOP = 0;
  double HDOP = 0;
  double VDOP = 0;
  uint32_t NumSatellites = 0;
  nmea::FixType FixType = nmea::FixTypeUnknown;
  nmea::FixQuality FixQuality = nmea::FixQualityInvalid;
  friend bool operator==(const Quality&, const Quality&) = default;
};

struct Measurement {
  // UTC, from the RMC date and time; the zero time point (the epoch) when there is none.
  std::chrono::system_clock::time_point TimeOfMeasurement{};
  gnss::Antenna Antenna = AntennaUnknown;
  gnss::Position Position;
  gnss::HeadingSpeed HeadingSpeed;
  gnss::Quality Quality;
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// JSON forms with the field names as keys; the time is an RFC 3339 text with milliseconds.
void to_json(nlohmann::json& j, const Position& p);
void from_json(const nlohmann::json& j, Position& p);
void to_json(nlohmann::json& j, const HeadingSpeed& h);
void from_json(const nlohmann::json& j, HeadingSpeed& h);
void to_json(nlohmann::json& j, const Quality& q);
void from_json(const nlohmann::json& j, Quality& q);
void to_json(nlohmann::json& j, const Measurement& m);
void from_json(const nlohmann::json& j, Measurement& m);

}  // namespace nav::model::gnss
