/*
 * Pins the parsers, the text forms and the two comparisons of Time and Date. Tables hold an input
 * beside the expected components or outcomes, and the failure messages name the case. The expected
 * values also fix what is deliberately loose: out-of-range components parse without an error and
 * are turned down when compared.
 */
#include "internal/hal/ccu/nmea/time.h"

#include <gtest/gtest.h>

namespace nav::hal::ccu::nmea {
namespace {

using namespace std::chrono_literals;

TEST(ParseTimeTest, ComponentsAndMilliseconds) {
  // `want` lists Valid, Hour, Minute, Second, Millisecond and NextDay in that order. The pair
  // 235959.9994 and 235959.9996 lies on either side of the rounding limit: 999 milliseconds stay,
  // 1000 carry through to midnight. In 996099.9999 the second goes from 99 to 100, which is not
  // 60, so the carry ends there.
  struct Case {
    std::string text;
    Time want;
  } cases[] = {
      {"", {false, 0, 0, 0, 0, false}},
      {"123519", {true, 12, 35, 19, 0, false}},
      {"123519.", {true, 12, 35, 19, 0, false}},
      {"123405.5", {true, 12, 34, 5, 500, false}},
      {"123405.0004", {true, 12, 34, 5, 0, false}},
      {"123405.1236", {true, 12, 34, 5, 124, false}},
      {"996099", {true, 99, 60, 99, 0, false}},  // no range check here
      // Rounding up to a whole second carries as far as it goes.
      {"123405.9996", {true, 12, 34, 6, 0, false}},
      {"123459.9996", {true, 12, 35, 0, 0, false}},
      {"125959.9996", {true, 13, 0, 0, 0, false}},
      {"235959.9996", {true, 0, 0, 0, 0, true}},
      {"235959.9994", {true, 23, 59, 59, 999, false}},
      {"996099.9999", {true, 99, 60, 100, 0, false}},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Text();
    EXPECT_EQ(t->Valid, c.want.Valid) << c.text;
    EXPECT_EQ(t->Hour, c.want.Hour) << c.text;
    EXPECT_EQ(t->Minute, c.want.Minute) << c.text;
    EXPECT_EQ(t->Second, c.want.Second) << c.text;
    EXPECT_EQ(t->Millisecond, c.want.Millisecond) << c.text;
    EXPECT_EQ(t->NextDay, c.want.NextDay) << c.text;
  }
}

// "-12351" and " 123519" are long enough but fail at their first character, and "1235190" lacks
// the point after six digits. The last text uses full-width digits, whose bytes lie outside '0' to
// '9'.
TEST(ParseTimeTest, RejectsOtherForms) {
  for (std::string text : {"12351", "1235190", "12:35:19", "123519.5.", "123519.x", " 123519", "-12351",
                           "123519 ", "１２３５１９"}) {
    auto t = ParseTime(text);
    ASSERT_FALSE(t.ok()) << text;
    EXPECT_EQ(t.error().Text(), "parse time: expected hhmmss.ss format, got '" + text + "'");
  }
}

TEST(ParseDateTest, ComponentsAndErrors) {
  auto d = ParseDate("230394");
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->Valid);
  EXPECT_EQ(d->DD, 23);
  EXPECT_EQ(d->MM, 3);
  EXPECT_EQ(d->YY, 94);
  EXPECT_EQ(d->String(), "23/03/94");
  EXPECT_FALSE(ParseDate("").value().Valid);
  EXPECT_EQ(ParseDate("23039").error().Text(), "parse date: exptected ddmmyy format, got '23039'");
  EXPECT_EQ(ParseDate("2303944").error().Text(), "parse date: exptected ddmmyy format, got '2303944'");
  // The length is tested before the digits, and a non-digit gives the bare text as the error.
  // "+1+1+1" would pass a conversion that accepts signs, hence the test digit by digit.
  EXPECT_EQ(ParseDate("23-394").error().Text(), "23-394");
  EXPECT_EQ(ParseDate("+1+1+1").error().Text(), "+1+1+1");
}

TEST(TimeTest, Texts) {
  const Time t{true, 12, 34, 5, 500, false};
  EXPECT_EQ(t.String(), "12:34:05.5000");
  // The half second is cut off, not rounded.
  EXPECT_EQ(t.ToZuluTime(), "12:34:05Z");
  EXPECT_EQ((Time{true, 1, 2, 3, 4, false}.String()), "01:02:03.0040");
}

TEST(TimeTest, EqualAndAlmostEqual) {
  // Midnight UTC of an arbitrary day; the comparisons use the time of day alone.
  const auto day = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12};
  // Equal drops what is below a millisecond, so 250,999 microseconds still match 250. AlmostEqual
  // drops the fraction on both sides: 12:00:03 against 12:00:01.999 counts as two seconds and
  // matches, 12:00:04 as three and does not. Equal does not look at Valid, so the absent time
  // equals midnight. Without the range check 00:60:00 would have the same milliseconds as
  // 01:00:00, and 24:00:00 would wrap round to midnight in AlmostEqual.
  struct Case {
    Time time;
    std::chrono::system_clock::time_point t;
    bool equal, almost;
  } cases[] = {
      {{true, 12, 0, 1, 250, false}, day + 12h + 1s + 250ms, true, true},
      {{true, 12, 0, 1, 250, false}, day + 12h + 1s + 250999us, true, true},
      {{true, 12, 0, 1, 250, false}, day + 12h + 1s + 251ms, false, true},
      {{true, 12, 0, 1, 0, false}, day + 12h + 3s, false, true},
      {{true, 12, 0, 1, 0, false}, day + 12h + 4s, false, false},
      {{true, 12, 0, 3, 0, false}, day + 12h + 1s + 999ms, false, true},
      {{true, 12, 0, 4, 0, false}, day + 12h + 1s + 999ms, false, false},
      {{true, 13, 0, 1, 0, false}, day + 12h + 1s, false, false},
      // Two seconds apart across a minute, an hour and midnight.
      {{true, 12, 0, 59, 0, false}, day + 12h + 1min, false, true},
      {{true, 12, 59, 59, 0, false}, day + 13h + 1s, false, true},
      {{true, 23, 59, 59, 0, false}, day + 24h + 1s, false, true},
      {{true, 0, 0, 0, 0, true}, day + 24h, true, true},
      // Absent times and components out of range never match.
      {{false, 0, 0, 0, 0, false}, day, true, false},
      {{true, 0, 60, 0, 0, false}, day + 1h, false, false},
      {{true, 24, 0, 0, 0, false}, day, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.time.Equal(c.t), c.equal) << c.time.String();
    EXPECT_EQ(c.time.AlmostEqual(c.t), c.almost) << c.time.String();
  }
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
