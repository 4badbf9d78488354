// The IT GNSS document: what one antenna measured, as the on-board IT endpoint takes it (one
// document per antenna and request). Members are written in the order the endpoint expects.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "pkg/datetimeutil/rfc3339_time.h"
#include "pkg/itclient/headers.h"

namespace nav::it::gnss {

struct DilutionOfPrecision {
  double HDOP = 0;  // "HDOP"
  double VDOP = 0;  // "VDOP"
  double PDOP = 0;  // "PDOP"
};

struct Heading {
  double Degrees = 0;                           // "heading"
  datetimeutil::RFC3339Time TimeOfMeasurement;  // "timeOfMeasurement"
};

struct SpeedOverGround {
  double KilometresPerHour = 0;                 // "speedOverGround"
  datetimeutil::RFC3339Time TimeOfMeasurement;  // "timeOfMeasurement"
};

struct Position {
  std::string Time;                     // "time": the Zulu time text, such as "090503Z"
  uint32_t NumberOfSatelliteFixes = 0;  // "numberOfSatelliteFixes"
  std::string GPSMode;                  // "gpsMode": "NoFix", "2D", "3D" or empty
  double Latitude = 0;                  // "latitude"
  double Longitude = 0;                 // "longitude"
  double Elevation = 0;                 // "elevation"
};

struct MeasurementMetaData {
  std::string Source;  // "source": "GNSS1" or "GNSS2"
};

struct GNSSValues {
  gnss::DilutionOfPrecision DilutionOfPrecision;  // "dilutionOfPrecision"
  gnss::Heading Heading;                    // "heading"
  gnss::SpeedOverGround SpeedOverGround;    // "speedOverGround"
  gnss::Position Position;                  // "position"
  gnss::MeasurementMetaData MeasurementMetaData;  // "measurementMetaData"
};

struct Message {
  itclient::TSBHeader Header;  // "TSB-Header"
  GNSSValues Values;           // "gnssValues"
};

void to_json(nlohmann::ordered_json& j, const Message& message);

}  // namespace nav::it::gnss
