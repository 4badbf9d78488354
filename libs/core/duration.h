// Duration text as the configuration writes it: "500ms", "3s", "1h30m", "1.5h", "-2m".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "libs/core/result.h"

namespace core {

using Duration = std::chrono::nanoseconds;

// Units ns, us (also µs and μs), ms, s, m, h; a sequence of decimal numbers each with a unit.
// "0" is the only text allowed without a unit.
Result<Duration> ParseDuration(std::string_view text);

// The shortest text that ParseDuration reads back: "0s", "500ms", "3s", "1h30m0s", "1.5µs".
std::string FormatDuration(Duration duration);

}  // namespace core
