/*
 * Covers the conversion as a round trip over times on both sides of the epoch, then the refusal of
 * values out of range, and finally that real clock readings carry a fraction.
 */
#include "pkg/proto_helper/timestamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace nav::proto_helper {
namespace {

using namespace std::chrono;

TEST(TimestampTest, KeepsTheFractionBothWays) {
  struct Case {
    system_clock::time_point time;
    int64_t seconds;
    int32_t nanos;
  };
  // The last two times lie before 1970, where seconds are rounded down: half a second after
  // 20:17:00 is stored as -14182980 plus 500000000 ns.
  const Case cases[] = {
      {sys_days{2024y / 11 / 12} + 9h + 5min + 3s + 70ms + 123ns, 1731402303, 70000123},
      {system_clock::time_point{}, 0, 0},
      {system_clock::time_point{} - 1ns, -1, 999999999},
      {sys_days{1969y / 7 / 20} + 20h + 17min + 500ms, -14182980, 500000000},
  };
  for (const auto& c : cases) {
    const auto timestamp = ToTimestamp(c.time);
    EXPECT_EQ(timestamp.seconds(), c.seconds);
    EXPECT_EQ(timestamp.nanos(), c.nanos);
    auto back = FromTimestamp(timestamp);
    ASSERT_TRUE(back.ok()) << back.error().Text();
    // Exact equality needs a clock that ticks in nanoseconds; a coarser one would lose the 123 ns
    // of the first case.
    EXPECT_EQ(*back, c.time);
  }
}

TEST(TimestampTest, RefusesWhatTheClockCannotHold) {
  google::protobuf::Timestamp timestamp;
  timestamp.set_nanos(1'000'000'000);
  EXPECT_EQ(FromTimestamp(timestamp).error().Text(), "timestamp nanos 1000000000 out of range");
  timestamp.set_nanos(-1);
  EXPECT_FALSE(FromTimestamp(timestamp).ok());
  // The nanos are checked first, so they must be valid again before the seconds can be the reason
  // for the refusal.
  timestamp.set_nanos(0);
  timestamp.set_seconds(253402300799);  // 9999-12-31T23:59:59Z, valid for protobuf
  EXPECT_EQ(FromTimestamp(timestamp).error().Text(), "timestamp seconds 253402300799 out of range");
  timestamp.set_seconds(-253402300799);
  EXPECT_FALSE(FromTimestamp(timestamp).ok());
}

TEST(TimestampTest, NowHasAFraction) {
  // The system clock ticks in nanoseconds here; a whole-second reading twice in a row is unlikely.
  const auto first = ToTimestamp(system_clock::now());
  const auto second = ToTimestamp(system_clock::now() + 1ms);
  EXPECT_TRUE(first.nanos() != 0 || second.nanos() != 0);
}

}  // namespace
}  // namespace nav::proto_helper
