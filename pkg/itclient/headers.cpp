#include "pkg/itclient/headers.h"

namespace nav::itclient {

void to_json(nlohmann::ordered_json& j, const TSBHeader& header) {
  j = nlohmann::ordered_json{{"rollingStockNumber", header.RollingStockNumber}, {"timeOfGeneration", header.TimeOfGeneration.RFC3339String()}};
}

void to_json(nlohmann::ordered_json& j, const MeasurementMetaData& metadata) {
  j = nlohmann::ordered_json{{"source", metadata.Source}, {"timeOfMeasurement", metadata.TimeOfMeasurement.RFC3339String()}};
}

}  // namespace nav::itclient
