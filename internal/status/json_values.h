// The JSON forms of values as the status document writes them: times as RFC 3339 texts, ages in
// seconds with millisecond resolution, numbers that JSON cannot hold as null.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "libs/core/clock.h"

namespace nav::status {

// null for the zero time point (no time known).
nlohmann::ordered_json TimeJSON(core::TimePoint time);
nlohmann::ordered_json TimeJSON(const std::optional<core::TimePoint>& time);

// Seconds from `time` to `now`; null when `time` is not known. A time in the future gives a
// negative age: a clock difference worth seeing rather than hiding.
nlohmann::ordered_json AgeJSON(core::TimePoint time, core::TimePoint now);
nlohmann::ordered_json AgeJSON(const std::optional<core::TimePoint>& time, core::TimePoint now);

// null for NaN and the infinities.
nlohmann::ordered_json NumberJSON(double value);

}  // namespace nav::status
