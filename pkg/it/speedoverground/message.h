// The IT speed-over-ground document: the train speed from the TCMS as the on-board IT endpoint takes
// it. Members are written in the order the endpoint expects.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "pkg/itclient/headers.h"

namespace nav::it::speedoverground {

struct Values {
  std::string RollingStockSpeedOverGround;       // "rollingStockSpeedOverGround": km/h, one decimal
  itclient::MeasurementMetaData MeasurementMetaData;  // "MeasurementMetaData"
};

struct Message {
  itclient::TSBHeader Header;  // "TSB-Header"
  speedoverground::Values Values;  // "SpeedOverGroundValues"
};

void to_json(nlohmann::ordered_json& j, const Message& message);

}  // namespace nav::it::speedoverground
