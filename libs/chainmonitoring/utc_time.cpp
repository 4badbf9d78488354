#include "libs/chainmonitoring/utc_time.h"

#include <time.h>

#include <ctime>

namespace chainmonitoring {

std::string UTCDateTime(std::chrono::system_clock::time_point time) {
  time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return std::string(text, n);
}

}  // namespace chainmonitoring
