// The records every IT document embeds: the header ("TSB-Header") and the measurement metadata.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::itclient {

struct TSBHeader {
  std::string RollingStockNumber;           // "rollingStockNumber"
  datetimeutil::RFC3339Time TimeOfGeneration;  // "timeOfGeneration"
};

struct MeasurementMetaData {
  std::string Source;                           // "source"
  datetimeutil::RFC3339Time TimeOfMeasurement;  // "timeOfMeasurement"
};

void to_json(nlohmann::ordered_json& j, const TSBHeader& header);
void to_json(nlohmann::ordered_json& j, const MeasurementMetaData& metadata);

}  // namespace nav::itclient
