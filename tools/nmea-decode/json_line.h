// The JSON line of one measurement, written straight into a buffer: byte for byte what
// nlohmann::json(m).dump() gives (keys in their sorted order, numbers as nlohmann prints them),
// without building a document for every measurement of a long log.
#pragma once

#include <string>

#include "internal/model/gnss/measurement.h"

namespace nav::tools::nmea_decode {

// Appends the JSON form of `m`, without a line end.
void AppendMeasurementJSON(std::string& out, const model::gnss::Measurement& m);

}  // namespace nav::tools::nmea_decode
