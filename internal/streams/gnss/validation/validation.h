// GNSS validation: judges whether a measurement's position and its heading can be relied on, each
// as a list of reason codes (empty when reliable). Validation can be switched off as a whole, and
// then every measurement is reliable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "internal/config/config.h"
#include "internal/model/gnss/measurement.h"
#include "internal/model/nearstop/measurement.h"
#include "internal/streams/gnss/validation/validation_result.h"
#include "libs/core/clock.h"

namespace nav::streams::gnss::validation {

inline constexpr uint32_t NumSatellitesLowerBound = 3;  // fewer is "LOSAT"
inline constexpr std::chrono::seconds TimeOfMeasurementExpiry{30};
inline constexpr double AngularAccelerationUpperBound = 3;  // degrees per second
inline constexpr double kHDOPUpperBound = 3.0;
inline constexpr double kZeroPositionTolerance = 0.000001;  // degrees
inline constexpr double kStandstillSpeed = 5.0;             // km/h; at or below the heading is not trusted
// Heading differences from this on are measured the other way around the circle.
inline constexpr double kHeadingWrapAround = 270;

// Position codes, in the order they are tested and listed.
inline constexpr char kCodeNoFix[] = "NoFix";  // the display text of FixTypeNone
inline constexpr char kCodeLowSatellites[] = "LOSAT";
inline constexpr char kCodeNoFixQuality[] = "NOFIXQUALITY";
inline constexpr char kCodeHighHDOP[] = "HIHDOP";
inline constexpr char kCodeNoPosition[] = "NOPOS";
inline constexpr char kCodeLatitudeOutOfRange[] = "LATOUTOFRANGE";
inline constexpr char kCodeLongitudeOutOfRange[] = "LNGOUTOFRANGE";
inline constexpr char kCodeTooOld[] = "TOOOLD";

// Heading codes; at most one is given.
inline constexpr char kCodeStoppedGNSSSpeed[] = "stopped (gnss speed)";
inline constexpr char kCodeStoppedNearStop[] = "stopped (nearstop)";
inline constexpr char kCodeAngularAccelerationExceeded[] = "angular acceleration exceeded";

class Validator {
 public:
  // `clock` gives the current time for the age test and must outlive the validator.
  explicit Validator(bool enabled, const core::Clock& clock = core::SystemClock());

  void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // Every position code that holds, in table order. A value that is not a number fails its range
  // test (HDOP, latitude, longitude), so it is never taken as reliable.
  ValidationResult ValidatePosition(const model::gnss::Measurement& m) const;

  // The first heading code that holds for `current` after `previous`, given the latest near-stop
  // measurement (null when there is none). An unknown speed counts as standing still and an
  // unknown heading change as too fast.
  ValidationResult ValidateHeading(const model::gnss::Measurement& current, const model::gnss::Measurement& previous,
                                   const model::nearstop::Measurement* nearstop) const;

 private:
  std::atomic<bool> enabled_;
  const core::Clock* clock_;
};

// A process-wide validator on the system clock, off until Init: what a state built without a
// validator of its own uses. The service builds the GNSS flow's validator on the flow's clock.
Validator& DefaultValidator();

// Switches the default validator on or off from the stream's `validation_enabled` key.
void Init(const config::ValidatingStreamConfig& config);

ValidationResult ValidatePosition(const model::gnss::Measurement& m);
ValidationResult ValidateHeading(const model::gnss::Measurement& current, const model::gnss::Measurement& previous,
                                 const model::nearstop::Measurement* nearstop);

// Degrees per second between two headings: the difference (measured the other way around from
// 270 degrees on) over the signed time between them; 0 when no time passed, negative when the
// current time is earlier.
double CalculateAngularAcceleration(std::chrono::system_clock::time_point previous_time,
                                    std::chrono::system_clock::time_point current_time, double previous_heading,
                                    double current_heading);

}  // namespace nav::streams::gnss::validation
