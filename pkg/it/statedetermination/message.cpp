#include "pkg/it/statedetermination/message.h"

namespace nav::it::statedetermination {

void to_json(nlohmann::ordered_json& j, const Value& value) {
  j = nlohmann::ordered_json{{"source", value.Source},
                             {"stateTime", value.StateTime.RFC3339String()},
                             {"name", value.Name},
                             {"value", value.StateValue},
                             {"validity", value.Validity}};
}

void to_json(nlohmann::ordered_json& j, const Message& message) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const Value& value : message.Values) values.push_back(value);
  j = nlohmann::ordered_json{{"TSB-Header", message.Header}, {"StateDeterminationValues", std::move(values)}};
}

}  // namespace nav::it::statedetermination
