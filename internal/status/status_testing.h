// Test helpers of the status page: a GNSS state with two antennas mounted 10 m ahead of and behind
// the RSU centre, on a fake clock, and fixes to feed it.
#pragma once

#include <chrono>

#include "internal/model/gnss/measurement.h"
#include "internal/streams/gnss/masterdata/antennas.h"
#include "internal/streams/gnss/state.h"
#include "internal/streams/gnss/validation/validation.h"
#include "libs/core/clock.h"

namespace nav::status::testing {

inline const core::TimePoint kStatusTestNow{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} +
                                            std::chrono::hours(9)};

class GNSSFixture {
 public:
  GNSSFixture() {
    // GNSS1 10 m ahead of the centre (cab1 forward), GNSS2 10 m behind, each 1 mm aside (an offset
    // with a zero coordinate is not applied); GNSS1 is the more accurate.
    antennas_.InitWithRecords({{"1", "GPS", "GNSS1", 1, 1, 10000, 1}, {"1", "GPS", "GNSS2", 2, 2, -10000, 1}});
  }

  // A fix at `latitude`, `longitude` heading north at 50 km/h, measured `ago` before the clock's
  // now; `satellites` below 3 makes the position unreliable.
  model::gnss::Measurement Fix(model::gnss::Antenna antenna, double latitude, double longitude,
                               std::chrono::milliseconds ago = std::chrono::milliseconds(0), uint32_t satellites = 9) {
    model::gnss::Measurement m;
    m.TimeOfMeasurement = clock.Now() - ago;
    m.Antenna = antenna;
    m.Position = {latitude, longitude, 10};
    m.HeadingSpeed = {0, 50};
    m.Quality = {1.5, 1.0, 1.2, satellites, model::gnss::nmea::FixType3D, model::gnss::nmea::FixQualityGPS};
    return m;
  }

  void Add(const model::gnss::Measurement& m) { (void)state.AddMeasurement(core::Context::Background(), m, nullptr); }

  core::FakeClock clock{kStatusTestNow};
  streams::gnss::validation::Validator validator{true, clock};

 private:
  streams::gnss::masterdata::AntennaTable antennas_;

 public:
  streams::gnss::State state{validator, antennas_};
};

}  // namespace nav::status::testing
