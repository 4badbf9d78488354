#include "internal/hal/dako_tcms/position/gps_coordinate.h"

#include <gtest/gtest.h>

#include <limits>

namespace nav::hal::dako_tcms::position {
namespace {

TEST(GPSCoordinateTest, Conversions) {
  struct Case {
    double degrees;
    int32_t want_degrees;
    uint32_t minutes, seconds, hundredths;
  } cases[] = {
      {52.5, 52, 30, 0, 0},
      {-4.25, -4, 15, 0, 0},
      {52.0925, 52, 5, 33, 0},
      // 11.99999999999 seconds: the hundredths round up to 100 and carry into the seconds.
      {52.37, 52, 22, 12, 0},
      // The seconds come out a hair below zero: taken as zero, not wrapped to 4294967295.
      {4.766666666666667, 4, 46, 0, 0},
      {0, 0, 0, 0, 0},
      {5.123456, 5, 7, 24, 44},
      {-0.0000001, 0, 0, 0, 0},  // rounds to zero: nothing of the sign is lost
      // Just below a whole minute: the carry runs on into the minutes.
      {52.016666666, 52, 1, 0, 0},
      {52.0166666, 52, 1, 0, 0},  // 59.99976 s
      {52.01666, 52, 0, 59, 98},  // 59.976 s: no carry
      // Just below a whole degree: the carry runs on into the degrees.
      {52.9999999, 53, 0, 0, 0},
      {-52.9999999, -53, 0, 0, 0},
      {179.9999999, 180, 0, 0, 0},
      {-179.9999999, -180, 0, 0, 0},
      {-0.9999999999, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.degrees);
    auto got = NewGPSCoordinate(c.degrees);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->degrees(), c.want_degrees);
    EXPECT_EQ(got->minutes(), c.minutes);
    EXPECT_EQ(got->seconds(), c.seconds);
    EXPECT_EQ(got->seconds_100(), c.hundredths);
    EXPECT_LT(got->minutes(), 60u);
    EXPECT_LT(got->seconds(), 60u);
    EXPECT_LT(got->seconds_100(), 100u);
    // The parts add up to the angle, to the hundredth of a second.
    const double sum = got->minutes() / 60.0 + got->seconds() / 3600.0 + got->seconds_100() / 360000.0;
    const double magnitude = std::abs(got->degrees()) + sum;
    EXPECT_NEAR(c.degrees < 0 ? -magnitude : magnitude, c.degrees, 0.5 / 360000.0);
  }
}

TEST(GPSCoordinateTest, NotExpressible) {
  for (double degrees : {-0.5, -0.0001, -0.99, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 3e9}) {
    SCOPED_TRACE(degrees);
    auto got = NewGPSCoordinate(degrees);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().Is(ErrNotExpressible)) << got.error().Text();
  }
  EXPECT_EQ(NewGPSCoordinate(-0.5).error().Text(),
            "angle cannot be expressed in degrees, minutes and seconds: -0.5 lies between -1 and 0 degrees");
}

}  // namespace
}  // namespace nav::hal::dako_tcms::position
