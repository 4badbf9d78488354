// The time-of-day and date fields of NMEA sentences.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "libs/core/result.h"

namespace nav::hal::ccu::nmea {

// A UTC time of day. Components are taken as received (no range check), except that rounding the
// fraction to milliseconds carries: 23:59:59.9996 becomes 00:00:00.000 with NextDay set, so the
// time never lands in the past.
struct Time {
  bool Valid = false;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
  bool NextDay = false;  // the rounding carried past midnight into the following day

  // "12:34:05.5000"
  std::string String() const;
  // "12:34:05Z"
  std::string ToZuluTime() const;
  // Same time of day as `t` (UTC) to the millisecond. Components out of range never match.
  bool Equal(std::chrono::system_clock::time_point t) const;
  // Within two seconds of the time of day of `t` (UTC), also across minute, hour and day
  // boundaries. An absent time or components out of range never match.
  bool AlmostEqual(std::chrono::system_clock::time_point t) const;
};

// A date with a two-digit year.
struct Date {
  bool Valid = false;
  int DD = 0;
  int MM = 0;
  int YY = 0;

  // "DD/MM/YY"
  std::string String() const;
};

// "hhmmss" with an optional fraction of seconds; the empty text gives an absent (not Valid) time.
core::Result<Time> ParseTime(std::string_view text);
// "ddmmyy"; the empty text gives an absent (not Valid) date.
core::Result<Date> ParseDate(std::string_view text);

}  // namespace nav::hal::ccu::nmea
