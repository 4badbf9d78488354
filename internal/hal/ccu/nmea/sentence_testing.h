// Test helper: frames a sentence body with "$", "*" and its checksum.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "internal/hal/ccu/nmea/sentence.h"

namespace nav::hal::ccu::nmea {

inline std::string Framed(std::string_view body, std::string_view end = "\r\n") {
  return fmt::format("${}*{:02X}{}", body, XORChecksum(body), end);
}

// A GSA with two empty satellite slots, as receivers send it.
inline constexpr char kGSA[] = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";

}  // namespace nav::hal::ccu::nmea
