/*
 * Checks truncation to whole seconds, zero padding and the step across midnight.
 */
#include "pkg/datetimeutil/zulu_time.h"

#include <gtest/gtest.h>

namespace nav::datetimeutil {
namespace {

using namespace std::chrono_literals;

TEST(ZuluTimeTest, HoursMinutesSecondsInUTC) {
  const auto day = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12};
  EXPECT_EQ(ZuluTimeString(day + 9h + 5min + 3s + 999ms), "090503Z");
  EXPECT_EQ(ZuluTimeString(day), "000000Z");
  // One nanosecond back falls in the previous day's last second.
  EXPECT_EQ(ZuluTimeString(day - 1ns), "235959Z");
}

}  // namespace
}  // namespace nav::datetimeutil
