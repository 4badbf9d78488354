// Reconstruction of a UTC point in time from the NMEA date (ddmmyy) and time (hhmmss[.fff]) texts.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace nav::hal::ccu::nmea
