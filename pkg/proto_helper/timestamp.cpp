/*
 * Converts between the system clock and protobuf's pair of whole seconds and nanoseconds. Both
 * directions keep the nanoseconds in [0, 1e9), also before 1970, and the way back checks both
 * parts before doing arithmetic that could overflow.
 */
#include "pkg/proto_helper/timestamp.h"

#include <fmt/format.h>

namespace nav::proto_helper {

google::protobuf::Timestamp ToTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // Floor, not truncation: times before 1970 keep a non-negative fraction.
  const auto whole = floor<seconds>(since_epoch);
  google::protobuf::Timestamp timestamp;
  timestamp.set_seconds(whole.count());
  // One nanosecond before the epoch floors to second -1, leaving 999999999 here.
  timestamp.set_nanos(static_cast<int32_t>((since_epoch - whole).count()));
  return timestamp;
}

core::Result<std::chrono::system_clock::time_point> FromTimestamp(const google::protobuf::Timestamp& timestamp) {
  using namespace std::chrono;
  using Duration = system_clock::duration;
  const int64_t seconds_value = timestamp.seconds();
  const int32_t nanos_value = timestamp.nanos();
  if (nanos_value < 0 || nanos_value >= 1'000'000'000) {
    return core::Error::New(fmt::format("timestamp nanos {} out of range", nanos_value));
  }
  // One second is given up at each end so that adding the fraction cannot overflow. With 64-bit
  // nanosecond ticks the maximum holds 9223372036 whole seconds, so 9223372035 is the last one
  // accepted.
  const auto max_seconds = duration_cast<seconds>(Duration::max()).count() - 1;
  const auto min_seconds = duration_cast<seconds>(Duration::min()).count() + 1;
  if (seconds_value > max_seconds || seconds_value < min_seconds) {
    return core::Error::New(fmt::format("timestamp seconds {} out of range", seconds_value));
  }
  return system_clock::time_point(duration_cast<Duration>(seconds(seconds_value)) +
                                  duration_cast<Duration>(nanoseconds(nanos_value)));
}

}  // namespace nav::proto_helper
