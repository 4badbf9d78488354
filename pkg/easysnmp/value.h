// Value: one object as the agent returned it, converted from net-snmp's variable binding. Only
// integers and octet strings are taken; any other type (among them the exception values an agent
// gives for a missing object) is an error.
#pragma once

#include <netinet/in.h>  // net-snmp's headers need the socket types first
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "libs/core/result.h"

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

// The OID of a binding in dotted decimal with a leading ".", as agents report it.
std::string OIDText(const oid* name, size_t length);

// ASN.1 INTEGER into a ValueTypeInteger, OCTET STRING into a ValueTypeText (the bytes as they are);
// any other type fails with "unsupported variable type <type name>".
core::Result<Value> ConvertVariable(const netsnmp_variable_list& variable);

// The name of an ASN.1 or SNMP exception type, such as "NoSuchObject"; "Unknown(0x..)" otherwise.
std::string TypeName(unsigned char type);

void to_json(nlohmann::json& j, const Value& value);

}  // namespace nav::easysnmp
