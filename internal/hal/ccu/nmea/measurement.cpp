/*
 * Copies parsed RMC, GGA and GSA records into a shared GNSS measurement. The text overloads parse
 * and pass on to those taking a Parsed, which use RecordAs to get the expected kind or an error.
 * Order matters between calls: ParseRMC sets the time that ParseGGA compares with, and ParseGGA
 * and ParseGSA both write HDOP.
 */
#include "internal/hal/ccu/nmea/measurement.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "internal/hal/ccu/nmea/datetime.h"
#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/parse.h"

namespace nav::hal::ccu::nmea {

namespace {

// The record of kind T that parse gave for `sentence`, or the error: parse's own, or a record of
// another kind.
template <typename T>
core::Result<const T*> RecordAs(const Parsed& parsed, std::string_view sentence, std::string_view want) {
  // The parse error goes first, so a checksum failure is not reported as a missing record.
  if (parsed.err) return parsed.err;
  if (!parsed.sentence) return core::Errorf("Parse{} got no record for sentence [{}]", want, sentence);
  if (const T* record = std::get_if<T>(&*parsed.sentence)) return record;
  return core::Errorf("Parse{} expected type {}, not [{}] for sentence [{}]", want, want,
                      Base(*parsed.sentence).Type, sentence);
}

}  // namespace

core::Error ParseRMC(std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  return ParseRMC(parse(sentence), sentence, m);
}

core::Error ParseRMC(const Parsed& parsed, std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  auto found = RecordAs<RMC>(parsed, sentence, "RMC");
  if (!found.ok()) return found.error();
  const RMC& rmc = **found;

  // Knots to km/h, rounded to three decimals: 0.1 knots is 0.1852 km/h and becomes 0.185.
  const double speed = std::round(rmc.Speed * 1.852 * 1000) / 1000;
  // Must come before the first write, so that this failure leaves the measurement untouched.
  if (!std::isfinite(speed)) {
    // Only absurd speeds overflow; a value that is not a number must not reach the outputs.
    return core::Error::Wrapping(fmt::format("nmea: {} invalid speed: value out of range", rmc.Prefix()),
                                 {ErrInvalidField});
  }
  m->HeadingSpeed.Heading = rmc.Course;
  m->HeadingSpeed.Speed = speed;

  // No clock is passed, so the century is that of the system clock.
  auto when = ToTimePoint(rmc.Date, rmc.Time);
  core::Error err;
  if (when.ok()) {
    // Rounding 23:59:59.9996 to milliseconds gives midnight of the next day. Adding the day to the
    // finished time point carries it through month and year, so 31 December 2024 becomes 1 January
    // 2025.
    m->TimeOfMeasurement = *when + (rmc.Time.NextDay ? std::chrono::days{1} : std::chrono::days{0});
  } else {
    // Clears a time left from an earlier sentence; a following ParseGGA then has nothing to
    // compare with and skips its time check.
    m->TimeOfMeasurement = {};
    err = when.error();
  }
  // Takes precedence over a date error: a receiver without a fix may send no date at all, and that
  // is reported as not valid.
  if (rmc.Validity != "A") return ErrNoValidRMC;
  return err;
}

core::Error ParseGGA(std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  return ParseGGA(parse(sentence), sentence, m);
}

core::Error ParseGGA(const Parsed& parsed, std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  auto found = RecordAs<GGA>(parsed, sentence, "GGA");
  if (!found.ok()) return found.error();
  const GGA& gga = **found;
  // The zero time point stands for no time yet. The test comes before all writes, so a mismatch
  // changes nothing.
  if (m->TimeOfMeasurement != core::TimePoint{} && !gga.Time.AlmostEqual(m->TimeOfMeasurement)) {
    return ErrTimeMismatch;
  }
  m->Position.Latitude = gga.Latitude;
  m->Position.Longitude = gga.Longitude;
  m->Position.Elevation = gga.Altitude;
  m->Quality.NumSatellites = gga.NumSatellites;
  m->Quality.FixQuality = model::gnss::nmea::ParseFixQuality(gga.FixQuality);
  m->Quality.HDOP = gga.HDOP;
  return {};
}

core::Error ParseGSA(std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  return ParseGSA(parse(sentence), sentence, m);
}

core::Error ParseGSA(const Parsed& parsed, std::string_view sentence, model::gnss::Measurement* m) {
  if (m == nullptr) return ErrNilMeasurement;
  auto found = RecordAs<GSA>(parsed, sentence, "GSA");
  if (!found.ok()) return found.error();
  const GSA& gsa = **found;
  // An empty field is no figure: 0 would read as the best precision there is, and would replace
  // the GGA's HDOP.
  if (gsa.PDOP) m->Quality.PDOP = *gsa.PDOP;
  // ParseGGA writes HDOP unconditionally, so this figure lasts only if the GSA is mapped after the
  // GGA.
  if (gsa.HDOP) m->Quality.HDOP = *gsa.HDOP;
  if (gsa.VDOP) m->Quality.VDOP = *gsa.VDOP;
  // Written even when the dilution fields are empty, so a lost fix does not leave the old fix type
  // standing.
  m->Quality.FixType = model::gnss::nmea::ParseFixType(gsa.FixType);
  return {};
}

}  // namespace nav::hal::ccu::nmea
