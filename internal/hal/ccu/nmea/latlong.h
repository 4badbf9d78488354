// Latitude and longitude in the NMEA form "dddmm.mmmm D" (degrees and minutes, then the direction).
#pragma once

#include <string_view>

#include "libs/core/result.h"

namespace nav::hal::ccu::nmea {

// Signed decimal degrees from "dddmm.mmmm N|S|E|W"; south and west are negative. An empty or
// blank text fails ("no latitude or longitude"), as does any other form ("unknown format").
core::Result<double> ParseLatLong(std::string_view text);

// ParseLatLong of the two fields joined by a space, as a sentence holds them; the joined text is
// only composed for a failure's message.
core::Result<double> ParseLatLong(std::string_view number, std::string_view direction);

// The conversion behind ParseLatLong, with its own messages.
core::Result<double> ParseGPS(std::string_view text);

}  // namespace nav::hal::ccu::nmea
