#include "pkg/easysnmp/value.h"

namespace nav::easysnmp {

void to_json(nlohmann::json& j, const Value& value) {
  j = {{"ID", value.ID}, {"Type", static_cast<int>(value.Type)}};
  if (const auto* integer = value.Integer()) {
    j["Value"] = *integer;
  } else if (const auto* text = value.Text()) {
    j["Value"] = *text;
  }
}

}  // namespace nav::easysnmp
