// Points in time as the spool files and the library's log lines write them.
#pragma once

#include <chrono>
#include <string>

namespace chainmonitoring {

// "2024-11-12 13:45:07": date and time of day to the second, in UTC.
std::string UTCDateTime(std::chrono::system_clock::time_point time);

}  // namespace chainmonitoring
