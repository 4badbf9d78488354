// RFC3339Time: a point in time whose text and JSON forms are RFC 3339 in UTC with exactly three
// fractional digits ("2024-11-12T09:05:03.070Z"), the form every IT document uses for times.
// Everything else is the plain time point, so arithmetic and comparisons work unchanged.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/core/result.h"

namespace nav::datetimeutil {

class RFC3339Time : public std::chrono::system_clock::time_point {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  RFC3339Time() = default;
  RFC3339Time(TimePoint t) : TimePoint(t) {}  // NOLINT(google-explicit-constructor)

  // The time in UTC with milliseconds (truncated) and "Z".
  std::string RFC3339String() const;
};

// Reads "2006-01-02T15:04:05Z" or "2006-01-02T15:04:05+07:00", each with an optional fraction of
// seconds (nanoseconds kept). Components out of range and times the clock cannot hold are errors.
core::Result<RFC3339Time> ParseRFC339Time(std::string_view text);

// JSON form: the RFC3339String text. Reading takes a string and applies ParseRFC339Time; anything
// else throws a nlohmann::json exception like every other decoding error.
void to_json(nlohmann::json& j, const RFC3339Time& t);
void from_json(const nlohmann::json& j, RFC3339Time& t);

}  // namespace nav::datetimeutil
