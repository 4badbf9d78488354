/*
 * Runs tables of durations and texts through ParseDuration and FormatDuration. Accepted texts are
 * compared by nanosecond count, refused ones by their full error message, and each formatted text
 * is parsed again to show that nothing is lost. The tables lean on the ends of the int64_t range,
 * where a step of one nanosecond decides between a value and an error.
 */
#include "libs/core/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

namespace core {
namespace {

using namespace std::chrono_literals;

constexpr Duration kMax = Duration::max();
constexpr Duration kMin = Duration::min();

TEST(DurationTest, ParsesGoDurationText) {
  struct Case {
    std::string text;
    Duration want;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that whole numbers stay
  // in integer arithmetic. Nineteen threes of an hour give exactly 20 minutes because the double
  // product rounds up before it is cut to an integer. The 21-digit fraction goes past what the
  // accumulator takes, and its last two digits are skipped.
  const Case cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"500ms", 500ms},
      {"3s", 3s},
      {"+3s", 3s},
      {"1h30m", 90min},
      {"1.5h", 90min},
      {"-2m", -2min},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"1\xC2\xB5s", 1us},  // micro sign
      {"1\xCE\xBCs", 1us},  // Greek mu
      {".5s", 500ms},
      {"5.s", 5s},
      {"1.004s", 1004ms},
      {"100.00100s", 100001ms},
      {"0.3333333333333333333h", 20min},
      {"0.830103483285477580700h", 49min + 48s + 372539827ns},
      {"9007199254740993ns", Duration(9007199254740993)},
      {"9223372036854775807ns", kMax},
      {"9223372036854775.807us", kMax},
      {"2562047h47m16.854775807s", kMax},
      {"-9223372036854775808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
  };
  for (const Case& c : cases) {
    Result<Duration> got = ParseDuration(c.text);
    // Stops here on failure, since the next line reads the value.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->count(), c.want.count()) << c.text;
  }
}

TEST(DurationTest, RejectsWithGoErrorTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The range cases lie just past the limits. In "9223372036854ms775us808ns" each part fits, but
  // the sum is 2^63, which is allowed only with a minus sign. The expected texts are raw strings,
  // so \x85 there means four printable characters, while in the input it is a single byte.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"abc", R"(time: invalid duration "abc")"},
      {"-", R"(time: invalid duration "-")"},
      {".", R"(time: invalid duration ".")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"1s 2s", R"(time: unknown unit "s " in duration "1s 2s")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"3x", R"(time: unknown unit "x" in duration "3x")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"9223372036854776us", R"(time: invalid duration "9223372036854776us")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
      // Raw bytes never reach the error text.
      {"\x85\x85", R"(time: invalid duration "\x85\x85")"},
      {"5\ns", R"(time: unknown unit "\x0as" in duration "5\x0as")"},
      {"1\"s", R"(time: unknown unit "\"s" in duration "1\"s")"},
  };
  for (const Case& c : cases) {
    Result<Duration> got = ParseDuration(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

TEST(DurationTest, FormatsAsGoAndReadsBack) {
  struct Case {
    Duration duration;
    std::string text;
  };
  // Covers each choice of unit below one second, then the mixed forms. Once minutes appear, the
  // seconds are written even when zero, as in "1h30m0s". The minimum duration checks that its
  // magnitude survives without a signed negation.
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1100ns, "1.1\xC2\xB5s"},
      {2200us, "2.2ms"},
      {500ms, "500ms"},
      {3s, "3s"},
      {3300ms, "3.3s"},
      {4min + 5s, "4m5s"},
      {4min + 5001ms, "4m5.001s"},
      {90min, "1h30m0s"},
      {5h + 6min + 7001ms, "5h6m7.001s"},
      {8min + 1ns, "8m0.000000001s"},
      {-1500ms, "-1.5s"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(c.duration), c.text);
    Result<Duration> back = ParseDuration(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    // Reading the text back must give the same count, so a digit lost in formatting would show up
    // here.
    EXPECT_EQ(back->count(), c.duration.count()) << c.text;
  }
}

}  // namespace
}  // namespace core
