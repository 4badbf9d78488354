/*
 * Checks the text route from NMEA digits to a time point, and its messages. Each test sets a fake
 * clock, so the century does not depend on the day the tests run.
 */
#include "internal/hal/ccu/nmea/datetime.h"

#include <gtest/gtest.h>

namespace nav::hal::ccu::nmea {
namespace {

using namespace std::chrono_literals;

// Midnight UTC of the given day; the cases add the time of day to it.
core::TimePoint Day(int y, unsigned m, unsigned d) { return std::chrono::sys_days{std::chrono::year{y} / m / d}; }

TEST(DateTimeTest, Reconstruction) {
  // Any day from 2000 to 2099 would give the same results, since only the century of the clock is
  // used.
  core::FakeClock clock(Day(2024, 6, 1));
  struct Case {
    std::string date, time;
    core::TimePoint want;
  } cases[] = {
      {"121124", "090503", Day(2024, 11, 12) + 9h + 5min + 3s},
      {"121124", "090503.07", Day(2024, 11, 12) + 9h + 5min + 3s + 70ms},
      {"121124", "090503.070", Day(2024, 11, 12) + 9h + 5min + 3s + 70ms},
      {"121124", "090503.", Day(2024, 11, 12) + 9h + 5min + 3s},
      // A longer fraction is cut to milliseconds.
      {"121124", "090503.1239", Day(2024, 11, 12) + 9h + 5min + 3s + 123ms},
      {"290224", "235959.999", Day(2024, 2, 29) + 23h + 59min + 59s + 999ms},
      {"010100", "000000", Day(2000, 1, 1)},
  };
  for (const auto& c : cases) {
    // The clock must be passed explicitly, or the default system clock would decide the century.
    auto t = parseDateTimeISO8601Zulu(c.date, c.time, clock);
    ASSERT_TRUE(t.ok()) << c.date << " " << c.time << ": " << t.error().Text();
    EXPECT_EQ(*t, c.want) << c.date << " " << c.time;
  }
}

TEST(DateTimeTest, CenturyComesFromTheClock) {
  // 2101 / 100 is 21, so the year digits 99 mean 2199, although 2099 lies nearer to the clock's
  // date.
  core::FakeClock clock(Day(2101, 1, 1));
  EXPECT_EQ(parseDateTimeISO8601Zulu("311299", "120000", clock).value(), Day(2199, 12, 31) + 12h);
  EXPECT_EQ(parseDateTime("311299", clock).value(), "2199-12-31");
}

// Wrong lengths are reported by parseDateTime or parseTimeISO with the raw input. The other cases
// get as far as ParseUTC, whose message quotes the rearranged text, so "12x124" shows up as
// "2024-x1-12".
TEST(DateTimeTest, Errors) {
  core::FakeClock clock(Day(2024, 6, 1));
  struct Case {
    std::string date, time, error;
  } cases[] = {
      {"12112", "090503", "cannot parse date string [12112] because the length is not 6"},
      {"121124", "09050", "cannot parse time 09050"},
      {"121124", "0905031.5", "cannot parse time [0905031.5]: length of first part must be 6 but is [7]"},
      {"001124", "090503", "parsing time \"2024-11-00 09:05:03.000\": day out of range"},
      {"300224", "090503", "parsing time \"2024-02-30 09:05:03.000\": day out of range"},
      {"290223", "090503", "parsing time \"2023-02-29 09:05:03.000\": day out of range"},
      {"120024", "090503", "parsing time \"2024-00-12 09:05:03.000\": month out of range"},
      {"121324", "090503", "parsing time \"2024-13-12 09:05:03.000\": month out of range"},
      {"121124", "240000", "parsing time \"2024-11-12 24:00:00.000\": hour out of range"},
      {"121124", "096003", "parsing time \"2024-11-12 09:60:03.000\": minute out of range"},
      {"121124", "090560", "parsing time \"2024-11-12 09:05:60.000\": second out of range"},
      {"12x124", "090503", "parsing time \"2024-x1-12 09:05:03.000\": not of the form YYYY-MM-DD hh:mm:ss.fff"},
      {"121124", "090503.5.", "parsing time \"2024-11-12 09:05:03.5.0\": not of the form YYYY-MM-DD hh:mm:ss.fff"},
  };
  for (const auto& c : cases) {
    auto t = parseDateTimeISO8601Zulu(c.date, c.time, clock);
    ASSERT_FALSE(t.ok()) << c.date << " " << c.time;
    // The whole text is compared, so a change of wording in any of the three functions shows here.
    EXPECT_EQ(t.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
