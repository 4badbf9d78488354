// Test helper: a reliable 3D fix of one antenna at 52 N 5 E, heading east at 50 km/h.
#pragma once

#include "internal/model/gnss/measurement.h"
#include "libs/core/clock.h"

namespace nav::model::gnss::testing {

inline Measurement ReliableFix(Antenna antenna, core::TimePoint time) {
  Measurement m;
  m.TimeOfMeasurement = time;
  m.Antenna = antenna;
  m.Position = {52, 5, 1};
  m.HeadingSpeed = {90, 50};
  m.Quality = {1.4, 0.8, 1.15, 10, nmea::FixType3D, nmea::FixQualityGPS};
  return m;
}

}  // namespace nav::model::gnss::testing
