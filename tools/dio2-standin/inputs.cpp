#include "tools/dio2-standin/inputs.h"

#include <nlohmann/json.hpp>

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::tools::dio2_standin {

core::Result<Inputs> ParseEventLine(std::string_view line) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return core::New("an event line is a JSON object");
  Inputs inputs;
  for (auto [key, target] : {std::pair{"doorsLeftReleased", &inputs.doors_left_released},
                             {"doorsRightReleased", &inputs.doors_right_released},
                             {"nearStop", &inputs.near_stop}}) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return core::Errorf("{} is missing or not true or false", key);
    *target = it->get<bool>();
  }
  return inputs;
}

std::string MessageBody(const Inputs& inputs, core::TimePoint time, const std::string& rsu, int64_t sequence,
                        const std::string& source) {
  const std::string when = datetimeutil::RFC3339Time(time).RFC3339String();
  auto state = [&](const char* name, bool on) {
    return nlohmann::ordered_json{
        {"name", name}, {"source", source}, {"stateTime", when}, {"validity", "1"}, {"value", on ? "1" : "0"}};
  };
  const nlohmann::ordered_json message{
      {"header",
       {{"messageCreation", when},
        {"messageType", "StateDeterminations"},
        {"rollingStockNumber", rsu},
        {"sequenceNumber", sequence}}},
      {"StateDeterminations",
       {state("DIO0", inputs.doors_left_released), state("DIO1", inputs.doors_right_released),
        state("DIO2", inputs.near_stop)}}};
  return message.dump();
}

}  // namespace nav::tools::dio2_standin
