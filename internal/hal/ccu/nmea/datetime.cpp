/*
 * Turns the digits of an NMEA date and time into a UTC time point, by two routes. The text route
 * has parseDateTime and parseTimeISO rearrange the digits into one fixed form after checking
 * lengths alone; ParseUTC then checks digits and ranges. ToTimePoint builds the result straight
 * from numbers and falls back to the text route when a component does not fit, so the error
 * messages come from one place. Both routes take the century from the clock they are given.
 */
#include "internal/hal/ccu/nmea/datetime.h"

#include <fmt/format.h>

#include <chrono>

namespace nav::hal::ccu::nmea {

namespace {

// Reads `count` digits of `text` at `pos`.
bool Digits(std::string_view text, size_t pos, size_t count, int& value) {
  // The caller must make sure that `pos + count` lies within `text`, as the indexing is unchecked.
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Reads exactly "YYYY-MM-DD hh:mm:ss.fff" as UTC.
core::Result<core::TimePoint> ParseUTC(const std::string& text) {
  auto fail = [&](std::string_view why) { return core::Errorf("parsing time \"{}\": {}", text, why); };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  // The size test has to stay first: it stops the evaluation before any of the fixed positions is
  // read from a shorter text.
  if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || !Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) ||
      !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) ||
      !Digits(text, 17, 2, second) || !Digits(text, 20, 3, millis)) {
    return fail("not of the form YYYY-MM-DD hh:mm:ss.fff");
  }
  // Tested before the calendar date is built, because ok() is also false for a bad month and the
  // failure would then be reported as a bad day.
  if (month < 1 || month > 12) return fail("month out of range");
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // Knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  if (!ymd.ok()) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  // A leap second written as 60 is refused too.
  if (second > 59) return fail("second out of range");
  return core::TimePoint{std::chrono::sys_days{ymd}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second} + std::chrono::milliseconds{millis};
}

}  // namespace

core::Result<std::string> parseDateTime(std::string_view ddmmyy, const core::Clock& clock) {
  if (ddmmyy.size() != 6) return core::Errorf("cannot parse date string [{}] because the length is not 6", ddmmyy);
  // Flooring to whole days gives the UTC calendar date, so the century turns at midnight UTC.
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(clock.Now())};
  // With a clock in 2024 this is 20, so "121124" becomes "2024-11-12". Letters pass through here
  // and fail later in ParseUTC.
  const int century = static_cast<int>(today.year()) / 100;
  return fmt::format("{:02d}{}-{}-{}", century, ddmmyy.substr(4, 2), ddmmyy.substr(2, 2), ddmmyy.substr(0, 2));
}

core::Result<std::string> parseTimeISO(std::string_view time) {
  const size_t dot = time.find('.');
  if (dot == std::string_view::npos) {
    if (time.size() != 6) return core::Errorf("cannot parse time {}", time);
    // The added ".000" gives both forms the same length, which ParseUTC insists on.
    return fmt::format("{}:{}:{}.000", time.substr(0, 2), time.substr(2, 2), time.substr(4, 2));
  }
  const std::string_view whole = time.substr(0, dot);
  if (whole.size() != 6) {
    return core::Errorf("cannot parse time [{}]: length of first part must be 6 but is [{}]", time, whole.size());
  }
  // "07" becomes "070", that is 70 ms, and nothing after the dot becomes "000". A second dot stays
  // in the fraction and makes ParseUTC fail.
  std::string fraction(time.substr(dot + 1));
  fraction.resize(3, '0');  // right-filled, or cut to milliseconds
  return fmt::format("{}:{}:{}.{}", whole.substr(0, 2), whole.substr(2, 2), whole.substr(4, 2), fraction);
}

core::Result<core::TimePoint> parseDateTimeISO8601Zulu(std::string_view ddmmyy, std::string_view time,
                                                       const core::Clock& clock) {
  auto date = parseDateTime(ddmmyy, clock);
  if (!date.ok()) return date.error();
  auto tod = parseTimeISO(time);
  if (!tod.ok()) return tod.error();
  return ParseUTC(*date + " " + *tod);
}

core::Result<core::TimePoint> ToTimePoint(const Date& date, const Time& time, const core::Clock& clock) {
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(clock.Now())};
  const int century = static_cast<int>(today.year()) / 100;
  // The century bounds keep the year at four digits, as the text route needs. The lower bounds on
  // month and day also keep the casts to unsigned below from wrapping.
  if (century >= 10 && century <= 99 && date.YY >= 0 && date.YY <= 99 && date.MM >= 1 && date.MM <= 12 &&
      date.DD >= 1 && date.DD <= 31 && time.Hour >= 0 && time.Hour <= 23 && time.Minute >= 0 && time.Minute <= 59 &&
      time.Second >= 0 && time.Second <= 59 && time.Millisecond >= 0 && time.Millisecond <= 999) {
    const std::chrono::year_month_day ymd{std::chrono::year{century * 100 + date.YY},
                                          std::chrono::month{static_cast<unsigned>(date.MM)},
                                          std::chrono::day{static_cast<unsigned>(date.DD)}};
    // 30 February passes the plain ranges above but not this test, and falls through to the text
    // route for its message.
    if (ymd.ok()) {
      return core::TimePoint{std::chrono::sys_days{ymd}} + std::chrono::hours{time.Hour} +
             std::chrono::minutes{time.Minute} + std::chrono::seconds{time.Second} +
             std::chrono::milliseconds{time.Millisecond};
    }
  }
  // Out of range: the texts give the error its message.
  return parseDateTimeISO8601Zulu(fmt::format("{:02d}{:02d}{:02d}", date.DD, date.MM, date.YY),
                                  fmt::format("{:02d}{:02d}{:02d}.{:03d}", time.Hour, time.Minute, time.Second,
                                              time.Millisecond),
                                  clock);
}

}  // namespace nav::hal::ccu::nmea
