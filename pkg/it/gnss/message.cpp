#include "pkg/it/gnss/message.h"

namespace nav::it::gnss {

void to_json(nlohmann::ordered_json& j, const Message& message) {
  const GNSSValues& v = message.Values;
  j = nlohmann::ordered_json{
      {"TSB-Header", message.Header},
      {"gnssValues",
       {
           {"dilutionOfPrecision",
            {{"HDOP", v.DilutionOfPrecision.HDOP},
             {"VDOP", v.DilutionOfPrecision.VDOP},
             {"PDOP", v.DilutionOfPrecision.PDOP}}},
           {"heading",
            {{"heading", v.Heading.Degrees}, {"timeOfMeasurement", v.Heading.TimeOfMeasurement.RFC3339String()}}},
           {"speedOverGround",
            {{"speedOverGround", v.SpeedOverGround.KilometresPerHour},
             {"timeOfMeasurement", v.SpeedOverGround.TimeOfMeasurement.RFC3339String()}}},
           {"position",
            {{"time", v.Position.Time},
             {"numberOfSatelliteFixes", v.Position.NumberOfSatelliteFixes},
             {"gpsMode", v.Position.GPSMode},
             {"latitude", v.Position.Latitude},
             {"longitude", v.Position.Longitude},
             {"elevation", v.Position.Elevation}}},
           {"measurementMetaData", {{"source", v.MeasurementMetaData.Source}}},
       }},
  };
}

}  // namespace nav::it::gnss
