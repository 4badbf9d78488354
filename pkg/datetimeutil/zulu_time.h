// The Zulu time text of a point in time: hours, minutes and seconds in UTC followed by "Z"
// ("090503Z"), as the position record of the IT GNSS document carries it.
#pragma once

#include <chrono>
#include <string>

namespace nav::datetimeutil {

std::string ZuluTimeString(std::chrono::system_clock::time_point t);

}  // namespace nav::datetimeutil
