#include "internal/streams/gnss/validation/validation.h"

#include <cmath>
#include <limits>

namespace nav::streams::gnss::validation {

namespace {

// current - previous in nanoseconds, saturated instead of overflowing for times far apart.
int64_t SaturatingDifference(std::chrono::system_clock::time_point current,
                             std::chrono::system_clock::time_point previous) {
  const int64_t a = std::chrono::duration_cast<std::chrono::nanoseconds>(current.time_since_epoch()).count();
  const int64_t b = std::chrono::duration_cast<std::chrono::nanoseconds>(previous.time_since_epoch()).count();
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return a < b ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return difference;
}

}  // namespace

Validator::Validator(bool enabled, const core::Clock& clock) : enabled_(enabled), clock_(&clock) {}

ValidationResult Validator::ValidatePosition(const model::gnss::Measurement& m) const {
  ValidationResult result;
  if (!Enabled()) return result;
  const model::gnss::Quality& q = m.Quality;
  const double latitude = m.Position.Latitude;
  const double longitude = m.Position.Longitude;
  if (q.FixType <= model::gnss::nmea::FixTypeNone) result.AddError(kCodeNoFix);
  if (q.NumSatellites < NumSatellitesLowerBound) result.AddError(kCodeLowSatellites);
  if (q.FixQuality == model::gnss::nmea::FixQualityInvalid) result.AddError(kCodeNoFixQuality);
  if (!(q.HDOP < kHDOPUpperBound)) result.AddError(kCodeHighHDOP);
  if (std::fabs(latitude) < kZeroPositionTolerance && std::fabs(longitude) < kZeroPositionTolerance) {
    result.AddError(kCodeNoPosition);
  }
  if (!(latitude >= -90 && latitude <= 90)) result.AddError(kCodeLatitudeOutOfRange);
  if (!(longitude >= -180 && longitude <= 180)) result.AddError(kCodeLongitudeOutOfRange);
  // Compared as a point in time so that no time of measurement, however far off, overflows.
  if (m.TimeOfMeasurement <= clock_->Now() - TimeOfMeasurementExpiry) result.AddError(kCodeTooOld);
  return result;
}

ValidationResult Validator::ValidateHeading(const model::gnss::Measurement& current,
                                            const model::gnss::Measurement& previous,
                                            const model::nearstop::Measurement* nearstop) const {
  ValidationResult result;
  if (!Enabled()) return result;
  const bool nearstop_valid = nearstop != nullptr && nearstop->IsValid();
  if (!nearstop_valid && !(current.HeadingSpeed.Speed > kStandstillSpeed)) {
    result.AddError(kCodeStoppedGNSSSpeed);
  } else if (nearstop_valid && nearstop->Stopped.Value) {
    result.AddError(kCodeStoppedNearStop);
  } else if (!(CalculateAngularAcceleration(previous.TimeOfMeasurement, current.TimeOfMeasurement,
                                            previous.HeadingSpeed.Heading,
                                            current.HeadingSpeed.Heading) < AngularAccelerationUpperBound)) {
    result.AddError(kCodeAngularAccelerationExceeded);
  }
  return result;
}

Validator& DefaultValidator() {
  // Never destroyed: tasks still running at exit may validate.
  static auto* validator = new Validator(false);
  return *validator;
}

void Init(const config::ValidatingStreamConfig& config) { DefaultValidator().SetEnabled(config.ValidationEnabled); }

ValidationResult ValidatePosition(const model::gnss::Measurement& m) { return DefaultValidator().ValidatePosition(m); }

ValidationResult ValidateHeading(const model::gnss::Measurement& current, const model::gnss::Measurement& previous,
                                 const model::nearstop::Measurement* nearstop) {
  return DefaultValidator().ValidateHeading(current, previous, nearstop);
}

double CalculateAngularAcceleration(std::chrono::system_clock::time_point previous_time,
                                    std::chrono::system_clock::time_point current_time, double previous_heading,
                                    double current_heading) {
  const int64_t dt = SaturatingDifference(current_time, previous_time);
  double dh = std::fabs(previous_heading - current_heading);
  if (dh >= kHeadingWrapAround) dh = std::fabs(dh - 360);
  if (dt == 0) return 0;
  // Whole seconds plus the fraction, each converted on its own, so the quotient is the same to the
  // last bit wherever it is computed.
  constexpr int64_t kSecond = 1'000'000'000;
  const double seconds = static_cast<double>(dt / kSecond) + static_cast<double>(dt % kSecond) / 1e9;
  return dh / seconds;
}

}  // namespace nav::streams::gnss::validation
