// The error values of NMEA parsing and bundling. Errors are compared by identity: the "kind"
// sentinels below are wrapped by every error of that kind, whatever its exact text.
#pragma once

#include <string>

#include "libs/core/error.h"

namespace nav::hal::ccu::nmea {

extern const core::Error ErrNilMeasurement;    // "measurement is nil"
extern const core::Error ErrTimeMismatch;      // "time mismatch between existing time of measurement and GGA"
extern const core::Error ErrBundleIncomplete;  // "GGA or RMC is empty"
extern const core::Error ErrNoValidRMC;        // "no valid RMC record"

// Kinds: a sentence without its start character or checksum separator, a checksum that does not
// match, a field that cannot be read, and a sentence this system does not read.
extern const core::Error ErrBadFraming;
extern const core::Error ErrChecksumMismatch;
extern const core::Error ErrInvalidField;
extern const core::Error ErrNotSupported;

// A well-framed sentence of a kind that is not read; its text names the prefix (talker and type).
struct NotSupportedError {
  std::string Prefix;
  // "nmea: sentence prefix '<Prefix>' not supported", of kind ErrNotSupported.
  core::Error Error() const;
};

// A failure of the bundler together with the three sentence texts it held at that moment.
struct BundleError {
  core::Error Err;
  std::string GSA;
  std::string RMC;
  std::string GGA;

  const std::string& Text() const { return Err.Text(); }
  const core::Error& Unwrap() const { return Err; }
};

}  // namespace nav::hal::ccu::nmea
