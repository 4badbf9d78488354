/*
 * Checks the text form, the parser, the JSON functions and the arithmetic inherited from the plain
 * time point. Expected times are built by At from calendar parts rather than by the parser, so
 * that a parsing error cannot hide itself.
 */
#include "pkg/datetimeutil/rfc3339_time.h"

#include <gtest/gtest.h>

namespace nav::datetimeutil {
namespace {

using namespace std::chrono_literals;
using TimePoint = RFC3339Time::TimePoint;

// since_midnight counts from midnight UTC and may be as fine as a nanosecond.
TimePoint At(int y, unsigned mo, unsigned d, std::chrono::nanoseconds since_midnight) {
  return std::chrono::sys_days{std::chrono::year{y} / mo / d} + since_midnight;
}

// The last nanosecond of a second must stay .999 and not round up, and a time just before the
// epoch must fall in 1969.
TEST(RFC3339TimeTest, TextHasThreeTruncatedDigitsInUTC) {
  struct Case {
    TimePoint time;
    std::string text;
  } cases[] = {
      {At(2024, 11, 12, 9h + 5min + 3s + 70ms), "2024-11-12T09:05:03.070Z"},
      {At(2024, 11, 12, 9h + 5min + 3s + 999'999'999ns), "2024-11-12T09:05:03.999Z"},
      {At(2024, 2, 29, 0ns), "2024-02-29T00:00:00.000Z"},
      {TimePoint{}, "1970-01-01T00:00:00.000Z"},
      {TimePoint{} - 1ns, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RFC3339Time(c.time).RFC3339String(), c.text);
    EXPECT_EQ(nlohmann::json(RFC3339Time(c.time)), nlohmann::json(c.text));
  }
}

// A tenth fraction digit is accepted and dropped. Offsets are subtracted, so 00:30 at +01:00 on 1
// January moves into the previous year.
TEST(RFC3339TimeTest, ParsesZuluAndOffsetForms) {
  struct Case {
    std::string text;
    TimePoint want;
  } cases[] = {
      {"2024-11-12T09:05:03Z", At(2024, 11, 12, 9h + 5min + 3s)},
      {"2024-11-12T09:05:03.070Z", At(2024, 11, 12, 9h + 5min + 3s + 70ms)},
      {"2024-11-12T09:05:03.123456789Z", At(2024, 11, 12, 9h + 5min + 3s + 123456789ns)},
      {"2024-11-12T09:05:03.1234567891Z", At(2024, 11, 12, 9h + 5min + 3s + 123456789ns)},
      {"2024-11-12T10:05:03+01:00", At(2024, 11, 12, 9h + 5min + 3s)},
      {"2024-11-12T01:05:03.5-08:00", At(2024, 11, 12, 9h + 5min + 3s + 500ms)},
      {"2024-01-01T00:30:00+01:00", At(2023, 12, 31, 23h + 30min)},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC339Time(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(static_cast<TimePoint>(*got), c.want) << c.text;
  }
}

TEST(RFC3339TimeTest, RejectsMalformedAndOutOfRangeTexts) {
  // Among the near misses are a blank for "T", a missing zone, a point without digits, an offset
  // without its colon, second 60, well-formed years outside the clock's range, and full-width
  // digits, whose UTF-8 bytes are not ASCII digits.
  for (std::string text : {"", "2024-11-12", "2024-11-12 09:05:03Z", "2024-11-12T09:05:03", "2024-11-12T09:05:03.Z",
                           "2024-11-12T09:05:03+0100", "2024-11-12T09:05:03+24:00", "2024-13-12T09:05:03Z",
                           "2023-02-29T09:05:03Z", "2024-11-12T24:00:00Z", "2024-11-12T09:60:03Z",
                           "2024-11-12T09:05:60Z", "2024-11-12T09:05:03Zjunk", "9999-01-01T00:00:00Z",
                           "1000-01-01T00:00:00Z", "2024-1x-12T09:05:03Z", "２０２４-11-12T09:05:03Z"}) {
    auto got = ParseRFC339Time(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_NE(got.error().Text().find("cannot parse \"" + text + "\" as RFC 3339 time: "), std::string::npos)
        << got.error().Text();
  }
}

TEST(RFC3339TimeTest, JSONRoundTripAndDecodingErrors) {
  // Whole milliseconds, since finer digits would not survive the round trip.
  const RFC3339Time t = At(2024, 11, 12, 9h + 5min + 3s + 70ms);
  EXPECT_EQ(nlohmann::json(t).get<RFC3339Time>(), t);
  EXPECT_THROW(nlohmann::json(42).get<RFC3339Time>(), nlohmann::json::type_error);
  // A string passes the type check and fails in the parser, hence the other exception type.
  EXPECT_THROW(nlohmann::json("yesterday").get<RFC3339Time>(), nlohmann::json::other_error);
}

TEST(RFC3339TimeTest, KeepsTimeArithmetic) {
  const RFC3339Time t = At(2024, 11, 12, 0ns);
  // The sum is a plain time point; the implicit constructor turns it back into RFC3339Time.
  const RFC3339Time later = t + 90s;
  EXPECT_EQ(later - t, 90s);
  EXPECT_LT(t, later);
  EXPECT_EQ(later.RFC3339String(), "2024-11-12T00:01:30.000Z");
}

}  // namespace
}  // namespace nav::datetimeutil
