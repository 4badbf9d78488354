// Strict decimal number readers for NMEA fields. They accept plain decimal text only (no white
// space, no "inf", "nan" or hexadecimal forms), so a field never yields a value that is not finite.
// Failures read `parsing "<text>": invalid syntax` or `... value out of range`.
#pragma once

#include <cstdint>
#include <string_view>

#include "libs/core/result.h"

namespace nav::hal::ccu::nmea {

// [+-]digits[.digits][(e|E)[+-]digits], also "5." and ".5".
core::Result<double> ParseDecimalFloat(std::string_view text);
// digits, at most 4294967295.
core::Result<uint32_t> ParseDecimalUint32(std::string_view text);
// [+-]digits within the signed 64-bit range.
core::Result<int64_t> ParseDecimalInt64(std::string_view text);

}  // namespace nav::hal::ccu::nmea
