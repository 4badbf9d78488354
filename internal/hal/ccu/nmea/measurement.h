// Mapping of the three sentence kinds onto a GNSS measurement: each function parses one sentence
// text and writes its part; a sentence that fails to parse leaves the measurement as it was.
#pragma once

#include <string_view>

#include "internal/hal/ccu/nmea/parse.h"
#include "internal/model/gnss/measurement.h"
#include "libs/core/error.h"

namespace nav::hal::ccu::nmea {

// Heading, speed (km/h with three decimals) and time of measurement. An RMC that is not valid
// ("A") still writes them and then fails with ErrNoValidRMC.
core::Error ParseRMC(std::string_view sentence, model::gnss::Measurement* m);

// Position, satellites, fix quality and HDOP. When the measurement already has a time, the GGA
// time must lie within two seconds of it (ErrTimeMismatch, nothing written).
core::Error ParseGGA(std::string_view sentence, model::gnss::Measurement* m);

// PDOP, HDOP (replacing the GGA's), VDOP and fix type.
core::Error ParseGSA(std::string_view sentence, model::gnss::Measurement* m);

// The same three from what parse gave for `sentence`, for a caller that has parsed it already.
core::Error ParseRMC(const Parsed& parsed, std::string_view sentence, model::gnss::Measurement* m);
core::Error ParseGGA(const Parsed& parsed, std::string_view sentence, model::gnss::Measurement* m);
core::Error ParseGSA(const Parsed& parsed, std::string_view sentence, model::gnss::Measurement* m);

}  // namespace nav::hal::ccu::nmea
