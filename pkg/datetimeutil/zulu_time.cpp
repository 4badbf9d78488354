/*
 * Formats the UTC time of day and drops the date.
 */
#include "pkg/datetimeutil/zulu_time.h"

#include <fmt/format.h>

namespace nav::datetimeutil {

std::string ZuluTimeString(std::chrono::system_clock::time_point t) {
  // Rounds down, so one nanosecond before midnight gives "235959Z" and not "000000Z".
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const std::chrono::hh_mm_ss<std::chrono::seconds> tod{secs - std::chrono::floor<std::chrono::days>(secs)};
  return fmt::format("{:02d}{:02d}{:02d}Z", tod.hours().count(), tod.minutes().count(), tod.seconds().count());
}

}  // namespace nav::datetimeutil
