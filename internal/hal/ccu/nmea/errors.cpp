/*
 * Defines the shared error values, each created once so that callers can test for a kind by
 * identity, and builds the one error whose text varies with the sentence prefix.
 */
#include "internal/hal/ccu/nmea/errors.h"

namespace nav::hal::ccu::nmea {

const core::Error ErrNilMeasurement = core::New("measurement is nil");
const core::Error ErrTimeMismatch = core::New("time mismatch between existing time of measurement and GGA");
const core::Error ErrBundleIncomplete = core::New("GGA or RMC is empty");
const core::Error ErrNoValidRMC = core::New("no valid RMC record");

const core::Error ErrBadFraming = core::New("nmea: bad sentence framing");
const core::Error ErrChecksumMismatch = core::New("nmea: sentence checksum mismatch");
const core::Error ErrInvalidField = core::New("nmea: invalid field");
const core::Error ErrNotSupported = core::New("nmea: sentence prefix not supported");

core::Error NotSupportedError::Error() const {
  // Wrapping the sentinel lets Is(ErrNotSupported) hold whatever prefix the text names.
  return core::Error::Wrapping(fmt::format("nmea: sentence prefix '{}' not supported", Prefix), {ErrNotSupported});
}

}  // namespace nav::hal::ccu::nmea
