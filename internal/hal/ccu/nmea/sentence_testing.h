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

}  // namespace nav::hal::ccu::nmea
