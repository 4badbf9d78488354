#include "pkg/util/bool_option.h"

namespace nav::util {

qel::common::Tristate BoolOption::ToTriState() const {
  if (!HasValidValue) return qel::common::UNSPECIFIED;
  return Value ? qel::common::TRUE : qel::common::FALSE;
}

void to_json(nlohmann::json& j, const BoolOption& b) {
  j = {{"HasValidValue", b.HasValidValue}, {"Value", b.Value}};
}

void from_json(const nlohmann::json& j, BoolOption& b) {
  j.at("HasValidValue").get_to(b.HasValidValue);
  j.at("Value").get_to(b.Value);
}

}  // namespace nav::util
