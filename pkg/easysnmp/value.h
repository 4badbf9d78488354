// Value: one object as the agent returned it (convert.h makes it from net-snmp's variable binding):
// an integer or a text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace nav::easysnmp {

enum ValueType : int {
  ValueTypeText = 1,
  ValueTypeInteger = 2,
};

struct Value {
  std::string ID;  // the OID as received; the symbol once resolved
  ValueType Type = ValueTypeText;
  std::variant<std::string, int64_t> Data;  // text for ValueTypeText, integer for ValueTypeInteger

  // The integer, or null when the value is not an integer.
  const int64_t* Integer() const { return Type == ValueTypeInteger ? std::get_if<int64_t>(&Data) : nullptr; }
  // The text, or null when the value is not a text.
  const std::string* Text() const { return Type == ValueTypeText ? std::get_if<std::string>(&Data) : nullptr; }

  friend bool operator==(const Value&, const Value&) = default;
};

void to_json(nlohmann::json& j, const Value& value);

}  // namespace nav::easysnmp
