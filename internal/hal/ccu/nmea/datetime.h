// Reconstruction of a UTC point in time from the NMEA date (ddmmyy) and time (hhmmss[.fff]) texts.
#pragma once

#include <string>
#include <string_view>

#include "internal/hal/ccu/nmea/time.h"
#include "libs/core/clock.h"
#include "libs/core/result.h"

namespace nav::hal::ccu::nmea {

// "YYYY-MM-DD"; the century is the clock's current one.
core::Result<std::string> parseDateTime(std::string_view ddmmyy, const core::Clock& clock);

// "hh:mm:ss.fff"; a fraction is right-filled with zeros or cut to milliseconds.
core::Result<std::string> parseTimeISO(std::string_view time);

// The UTC point in time of both texts; components out of range (month 0, hour 24, ...) fail.
core::Result<core::TimePoint> parseDateTimeISO8601Zulu(std::string_view ddmmyy, std::string_view time,
                                                       const core::Clock& clock = core::SystemClock());

// parseDateTimeISO8601Zulu of the texts that `date` and `time` print as ("ddmmyy" and "hhmmss.fff",
// two digits a component), reckoned directly when every component is in range.
core::Result<core::TimePoint> ToTimePoint(const Date& date, const Time& time,
                                          const core::Clock& clock = core::SystemClock());

}  // namespace nav::hal::ccu::nmea
