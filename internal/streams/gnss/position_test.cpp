/*
 * Checks the centre calculation bit for bit, its refusal of offsets whose squares overflow, and
 * the text, JSON and equality of positions. The table of exact results covers both cabs, several
 * headings and the southern hemisphere. Reordering the floating-point steps in GetCenterPosition
 * can change the last bits and fail these tests, even where the result is equally accurate.
 */
#include "internal/streams/gnss/position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nav::streams::gnss {
namespace {

double Round8(double v) { return std::round(v * 1e8) / 1e8; }

TEST(GetCenterPositionTest, ExactResults) {
  struct Case {
    const char* name;
    int64_t x, y;
    const char* cab;
    double latitude, longitude, heading;
    double want_latitude, want_longitude;  // exact 64-bit values
  } cases[] = {
      {"10 m ahead heading north: centre south", 10'000, 0, "cab1", 52, 5, 0, 51.999910067966454, 5.0},
      {"10 m to the right heading north: centre west", 0, 10'000, "cab1", 52, 5, 0, 52.0, 4.9998539261637225},
      {"10 m ahead heading east: centre west", 10'000, 0, "cab1", 52, 5, 90, 52.0, 4.9998539261637225},
      {"seen from cab2 the offset is mirrored", 10'000, 0, "cab2", 52, 5, 0, 52.000089932033546, 5.0},
      {"heading above 270", 3'000, -1'500, "cab1", 52.3791, 4.9003, 275.5, 52.37911084181962, 4.900346112005263},
      {"southern hemisphere", 12'000, 800, "cab1", -33.9, 18.4, 123.4, -33.89993458661185, 18.39989622441425},
  };
  for (const auto& c : cases) {
    const std::optional<Position> got = GetCenterPosition(c.x, c.y, c.cab, c.latitude, c.longitude, c.heading);
    // An assertion rather than an expectation, because the lines below dereference `got`.
    ASSERT_TRUE(got) << c.name;
    // Compared with plain equality on purpose: a tolerance would hide a change in the order of the
    // steps.
    EXPECT_EQ(got->Latitude, c.want_latitude) << c.name;
    EXPECT_EQ(got->Longitude, c.want_longitude) << c.name;
    EXPECT_EQ(got->Type, PositionTypeCenter) << c.name;
  }
  // The figures as they are usually quoted, to eight decimals.
  const Position south = *GetCenterPosition(10'000, 0, "cab1", 52, 5, 0);
  EXPECT_EQ(Round8(south.Latitude), 51.99991007);
  const Position west = *GetCenterPosition(0, 10'000, "cab1", 52, 5, 0);
  EXPECT_EQ(Round8(west.Longitude), 4.99985393);
}

TEST(GetCenterPositionTest, OffsetsTooLargeToSquareGiveNone) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The square of x alone overflows here, before the sum is reached.
  EXPECT_FALSE(GetCenterPosition(kMax, 0, "cab1", 52, 5, 0));
  EXPECT_FALSE(GetCenterPosition(3'037'000'000, 3'037'000'000, "cab1", 52, 5, 0));  // each square fits, the sum not
  // Fails at the mirroring already, since the negated minimum does not fit in 64 bits.
  EXPECT_FALSE(GetCenterPosition(kMin, 0, "cab2", 52, 5, 0));
  // Each square is 4e18 and their sum 8e18, still below the limit of about 9.22e18.
  EXPECT_TRUE(GetCenterPosition(2'000'000'000, 2'000'000'000, "cab1", 52, 5, 0));
}

TEST(PositionTest, TextAndJSON) {
  EXPECT_EQ(String(PositionTypeAntenna), "Antenna");
  EXPECT_EQ(String(PositionTypeCenter), "Center");
  EXPECT_EQ(String(static_cast<PositionType>(7)), "PositionType(7)");
  EXPECT_EQ(nlohmann::json(Position{52.5, 4.25, PositionTypeCenter}).dump(),
            R"({"Latitude":52.5,"Longitude":4.25,"Type":1})");
  // Equal coordinates are not enough for equality; the type counts too.
  EXPECT_NE((Position{52, 5, PositionTypeAntenna}), (Position{52, 5, PositionTypeCenter}));
}

}  // namespace
}  // namespace nav::streams::gnss
