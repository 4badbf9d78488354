#include "internal/hal/ccu/nmea/measurement.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "internal/hal/ccu/nmea/datetime.h"
#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/parse.h"

namespace nav::hal::ccu::nmea {

namespace {

// The record of kind T parsed from `sentence`, or the error: parse's own, or a record of another kind.
template <typename T>
core::Result<T> ParseAs(std::string_view sentence, std::string_view want) {
  Parsed parsed = parse(sentence);
  if (parsed.err) return parsed.err;
  if (T* record = std::get_if<T>(&*parsed.sentence)) return std::move(*record);
  return core::Errorf("Parse{} expected type {}, not [{}] for sentence [{}]", want, want,
                      Base(*parsed.sentence).Type, sentence);
}

}  // namespace

core::Error ParseRMC(std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  auto rmc = ParseAs<RMC>(sentence, "RMC");
  if (!rmc.ok()) return rmc.error();

  const double speed = std::round(rmc->Speed * 1.852 * 1000) / 1000;
  if (!std::isfinite(speed)) {
    // Only absurd speeds overflow; a value that is not a number must not reach the outputs.
    return core::Error::Wrapping(fmt::format("nmea: {} invalid speed: value out of range", rmc->Prefix()),
                                 {ErrInvalidField});
  }
  m->HeadingSpeed.Heading = rmc->Course;
  m->HeadingSpeed.Speed = speed;

  const Date& d = rmc->Date;
  const Time& t = rmc->Time;
  auto when = parseDateTimeISO8601Zulu(fmt::format("{:02d}{:02d}{:02d}", d.DD, d.MM, d.YY),
                                       fmt::format("{:02d}{:02d}{:02d}.{:03d}", t.Hour, t.Minute, t.Second,
                                                   t.Millisecond));
  core::Error err;
  if (when.ok()) {
    m->TimeOfMeasurement = *when + (t.NextDay ? std::chrono::days{1} : std::chrono::days{0});
  } else {
    m->TimeOfMeasurement = {};
    err = when.error();
  }
  if (rmc->Validity != "A") return ErrNoValidRMC;
  return err;
}

core::Error ParseGGA(std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  auto gga = ParseAs<GGA>(sentence, "GGA");
  if (!gga.ok()) return gga.error();
  if (m->TimeOfMeasurement != core::TimePoint{} && !gga->Time.AlmostEqual(m->TimeOfMeasurement)) {
    return ErrTimeMismatch;
  }
  m->Position.Latitude = gga->Latitude;
  m->Position.Longitude = gga->Longitude;
  m->Position.Elevation = gga->Altitude;
  m->Quality.NumSatellites = gga->NumSatellites;
  m->Quality.FixQuality = model::gnss::nmea::ParseFixQuality(gga->FixQuality);
  m->Quality.HDOP = gga->HDOP;
  return {};
}

core::Error ParseGSA(std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  auto gsa = ParseAs<GSA>(sentence, "GSA");
  if (!gsa.ok()) return gsa.error();
  m->Quality.PDOP = gsa->PDOP;
  m->Quality.HDOP = gsa->HDOP;
  m->Quality.VDOP = gsa->VDOP;
  m->Quality.FixType = model::gnss::nmea::ParseFixType(gsa->FixType);
  return {};
}

}  // namespace nav::hal::ccu::nmea
