#include "pkg/it/speedoverground/message.h"

namespace nav::it::speedoverground {

void to_json(nlohmann::ordered_json& j, const Message& message) {
  j = nlohmann::ordered_json{
      {"TSB-Header", message.Header},
      {"SpeedOverGroundValues",
       {{"rollingStockSpeedOverGround", message.Values.RollingStockSpeedOverGround},
        {"MeasurementMetaData", message.Values.MeasurementMetaData}}},
  };
}

}  // namespace nav::it::speedoverground
