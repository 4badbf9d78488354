/*
 * Checks the conversion to signed degrees and the messages at both levels: the general ones of
 * ParseLatLong and the detailed ones of ParseGPS.
 */
#include "internal/hal/ccu/nmea/latlong.h"

#include <gtest/gtest.h>

namespace nav::hal::ccu::nmea {
namespace {

// The expected values are written as degrees plus minutes / 60, so 01131.000 is 11 degrees and 31
// minutes. 91 degrees is accepted because the conversion does not check ranges.
TEST(ParseLatLongTest, DegreesAndMinutes) {
  struct Case {
    std::string text;
    double want;
  } cases[] = {
      {"4807.038 N", 48 + 7.038 / 60},  {"4807.038 S", -(48 + 7.038 / 60)}, {"01131.000 E", 11 + 31.0 / 60},
      {"01131.000 W", -(11 + 31.0 / 60)}, {"0 N", 0},                          {"9000 N", 90},
      {"9100.000 N", 91},  // the range is the field reader's business
  };
  for (const auto& c : cases) {
    auto v = ParseLatLong(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().Text();
    EXPECT_DOUBLE_EQ(*v, c.want) << c.text;
  }
}

// Blank text has a message of its own; a wrong direction, spacing or number all end in "unknown
// format".
TEST(ParseLatLongTest, Errors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "cannot parse [], no latitude or longitude"},
      {" ", "cannot parse [ ], no latitude or longitude"},
      {"4807.038 X", "cannot parse [4807.038 X], unknown format"},
      {"4807.038 N ", "cannot parse [4807.038 N ], unknown format"},
      {"4807.038  N", "cannot parse [4807.038  N], unknown format"},
      {"4807.038N", "cannot parse [4807.038N], unknown format"},
      {"abc N", "cannot parse [abc N], unknown format"},
      {"nan N", "cannot parse [nan N], unknown format"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLatLong(c.text).error().Text(), c.error);

  // Called directly, because ParseLatLong would hide which of the three checks failed.
  EXPECT_EQ(ParseGPS("1 2 3").error().Text(), "invalid format: 1 2 3");
  EXPECT_EQ(ParseGPS("4807.038 n").error().Text(), "invalid direction [n]");
  EXPECT_EQ(ParseGPS("x N").error().Text(), "parse error: parsing \"x\": invalid syntax");
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
