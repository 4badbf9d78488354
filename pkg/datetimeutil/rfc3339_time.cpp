/*
 * Converts between time points and RFC 3339 text by hand. The parser moves one position through
 * the text: fixed date and time fields, an optional fraction, then the zone, and it must end
 * exactly after the last character. Only when the form is right are the date and time ranges
 * checked, and only then is the sum of seconds built and tested against the clock's range. The
 * JSON functions use the same two conversions and turn a parse error into an exception.
 */
#include "pkg/datetimeutil/rfc3339_time.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace nav::datetimeutil {

namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Reads a fixed number of decimal digits at `pos`; false when any of them is not a digit.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  // Needs pos no greater than the text's size, or the unsigned subtraction would wrap. On failure
  // pos stays put, though value may already hold a partial number.
  if (text.size() - pos < count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

core::Error ParseError(std::string_view text, std::string_view reason) {
  return core::Errorf("cannot parse \"{}\" as RFC 3339 time: {}", text, reason);
}

}  // namespace

std::string RFC3339Time::RFC3339String() const {
  // Floor rounds towards the past, also before 1970: one nanosecond before the epoch becomes -1
  // ms, which is day -1 at 23:59:59.999. Rounding towards zero would print 1970 instead.
  const auto ms = floor<milliseconds>(static_cast<const TimePoint&>(*this));
  const auto day = floor<days>(ms);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<milliseconds> tod{ms - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count(), tod.subseconds().count());
}

core::Result<RFC3339Time> ParseRFC339Time(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, day) || !Expect(text, pos, 'T') ||
      !ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, minute) ||
      !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, second)) {
    return ParseError(text, "expected the form 2006-01-02T15:04:05Z or 2006-01-02T15:04:05+07:00");
  }
  int64_t fraction_ns = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // Weight of the first digit in nanoseconds, a tenth of it for each further one: ".07" adds 0
    // and then 7 * 10,000,000, so 70 ms. From the tenth digit on it is 0.
    int64_t scale = 100'000'000;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      fraction_ns += (text[pos] - '0') * scale;  // digits beyond nanoseconds add nothing
      scale /= 10;
    }
    if (pos == start) return ParseError(text, "missing digits after the decimal point");
  }
  int64_t offset_seconds = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int offset_hours = 0, offset_minutes = 0;
    if (!ReadDigits(text, pos, 2, offset_hours) || !Expect(text, pos, ':') ||
        !ReadDigits(text, pos, 2, offset_minutes)) {
      return ParseError(text, "expected a zone offset of the form +hh:mm");
    }
    if (offset_hours > 23 || offset_minutes > 59) return ParseError(text, "zone offset out of range");
    // The sign covers hours and minutes alike: "-08:00" gives -28800.
    offset_seconds = sign * (offset_hours * 3600 + offset_minutes * 60);
  } else {
    return ParseError(text, "missing \"Z\" or zone offset");
  }
  if (pos != text.size()) return ParseError(text, "extra text after the time");

  if (month < 1 || month > 12) return ParseError(text, "month out of range");
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days that the month lacks, such as 2023-02-29.
  if (!ymd.ok()) return ParseError(text, "day out of range");
  if (hour > 23) return ParseError(text, "hour out of range");
  if (minute > 59) return ParseError(text, "minute out of range");
  if (second > 59) return ParseError(text, "second out of range");

  // Local time minus offset is UTC: 2024-01-01T00:30:00+01:00 is 1704067200 + 1800 - 3600, which
  // lands at 23:30 on the day before.
  const int64_t total_seconds = std::chrono::sys_days{ymd}.time_since_epoch().count() * int64_t{86400} +
                                hour * 3600 + minute * 60 + second - offset_seconds;
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2261.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  // Must precede the conversion to nanoseconds, which would overflow for the year 9999. The limit
  // lies a whole second inside the range, leaving room for the fraction.
  if (total_seconds < -kLimit || total_seconds > kLimit) return ParseError(text, "year out of range");
  return RFC3339Time(RFC3339Time::TimePoint(seconds{total_seconds}) + nanoseconds{fraction_ns});
}

// Digits below the millisecond are lost here, so a time read back may be slightly earlier than the
// one written.
void to_json(nlohmann::json& j, const RFC3339Time& t) { j = t.RFC3339String(); }

void from_json(const nlohmann::json& j, RFC3339Time& t) {
  if (!j.is_string()) {
    throw nlohmann::json::type_error::create(302, fmt::format("time must be a string, not {}", j.type_name()), &j);
  }
  auto parsed = ParseRFC339Time(j.get_ref<const std::string&>());
  if (!parsed.ok()) throw nlohmann::json::other_error::create(501, parsed.error().Text(), &j);
  // Assigned only after success, so a failed read leaves t unchanged.
  t = *parsed;
}

}  // namespace nav::datetimeutil
