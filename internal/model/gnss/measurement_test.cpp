#include "internal/model/gnss/measurement.h"

#include <gtest/gtest.h>

namespace nav::model::gnss {
namespace {

using namespace std::chrono_literals;

Measurement Sample() {
  Measurement m;
  m.TimeOfMeasurement = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h + 5min + 3s + 70ms;
  m.Antenna = AntennaGNSS2;
  m.Position = {52.0907, 5.1214, 12.5};
  m.HeadingSpeed = {84.4, 18.52};
  m.Quality = {1.5, 0.9, 1.2, 11, nmea::FixType3D, nmea::FixQualityDGPS};
  return m;
}

TEST(MeasurementTest, JSONForm) {
  EXPECT_EQ(nlohmann::json(Sample()), nlohmann::json::parse(R"({
    "TimeOfMeasurement": "2024-11-12T09:05:03.070Z",
    "Antenna": "GNSS2",
    "Position": {"Latitude": 52.0907, "Longitude": 5.1214, "Elevation": 12.5},
    "HeadingSpeed": {"Heading": 84.4, "Speed": 18.52},
    "Quality": {"PDOP": 1.5, "HDOP": 0.9, "VDOP": 1.2, "NumSatellites": 11, "FixType": 3, "FixQuality": 2}
  })"));
}

TEST(MeasurementTest, JSONRoundTrip) {
  EXPECT_EQ(nlohmann::json(Sample()).get<Measurement>(), Sample());
  EXPECT_EQ(nlohmann::json(Measurement{}).get<Measurement>(), Measurement{});
}

}  // namespace
}  // namespace nav::model::gnss
