/*
 * Checks the number readers from three sides: tables of good and bad text, a randomized comparison
 * of floats with std::from_chars, and the limits of both integer types. Error texts are compared
 * in full in most places, because Parser passes the uint32 reader's text on into its own message.
 * The randomized test compares bit patterns, the tables compare values.
 */
#include "internal/hal/ccu/nmea/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace nav::hal::ccu::nmea {
namespace {

TEST(NumbersTest, DecimalFloat) {
  struct Case {
    std::string text;
    double want;
  } good[] = {{"0", 0},     {"545.4", 545.4}, {"-12.5", -12.5}, {"+3", 3},  {"5.", 5},
              {".5", 0.5},  {"1e3", 1000},    {"2.5E-1", 0.25}, {"007", 7}, {"-0.0", 0}};
  for (const auto& c : good) {
    auto v = ParseDecimalFloat(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().Text();
    // Compares by value, under which -0.0 equals 0; the sign of zero is covered by the bit
    // comparison in the next test.
    EXPECT_EQ(*v, c.want) << c.text;
  }
  for (std::string text : {"", ".", "-", "+", "1.2.3", "1e", "e5", " 1", "1 ", "inf", "nan", "NaN", "Infinity",
                           "0x1p3", "1,5", "+-1", "--1", "1e+", "\xc2\xb9"}) {
    auto v = ParseDecimalFloat(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().Text(), "parsing \"" + text + "\": invalid syntax");
  }
  EXPECT_EQ(ParseDecimalFloat("1e400").error().Text(), "parsing \"1e400\": value out of range");
}

// Short decimals take a path of their own; it must give from_chars's value to the last bit.
TEST(NumbersTest, DecimalFloatMatchesFromChars) {
  // The fixed seed makes each run use the same texts, so a failure can be repeated.
  std::mt19937_64 rng(5205);
  for (int i = 0; i < 20000; ++i) {
    // Up to 7 whole and 9 fraction digits, 16 together, so most texts take the short path and some
    // pass its limit of 15 and reach from_chars.
    const int whole = static_cast<int>(rng() % 8);
    const int fraction = static_cast<int>(rng() % 10);
    std::string text = rng() % 2 ? "-" : "";
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + rng() % 10);
    if (fraction > 0 || whole == 0) text += '.';
    for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + rng() % 10);
    // With no digits drawn the text is "." or "-." so far, which is not a number; this makes it
    // ".0" or "-.0".
    if (whole + fraction == 0) text += '0';
    double want = 0;
    std::from_chars(text.data(), text.data() + text.size(), want);
    auto got = ParseDecimalFloat(text);
    ASSERT_TRUE(got.ok()) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(want)) << text;
  }
}

TEST(NumbersTest, DecimalIntegers) {
  // A leading zero does not mean octal, where 8 would not be a digit.
  EXPECT_EQ(ParseDecimalUint32("08").value(), 8u);
  EXPECT_EQ(ParseDecimalUint32("4294967295").value(), 4294967295u);
  EXPECT_EQ(ParseDecimalUint32("4294967296").error().Text(), "parsing \"4294967296\": value out of range");
  for (std::string text : {"", "-1", "+1", "1.0", " 1", "x"}) {
    EXPECT_EQ(ParseDecimalUint32(text).error().Text(), "parsing \"" + text + "\": invalid syntax");
  }

  // The lowest value has a magnitude one above the highest, so it passes only if the minus is
  // converted together with the digits.
  EXPECT_EQ(ParseDecimalInt64("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(ParseDecimalInt64("+42").value(), 42);
  EXPECT_FALSE(ParseDecimalInt64("9223372036854775808").ok());
  for (std::string text : {"", "-", "+", "+-1", "-+1", "1e3", "0x10"}) EXPECT_FALSE(ParseDecimalInt64(text).ok()) << text;
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
