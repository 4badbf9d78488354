#include "pkg/easysnmp/value.h"

#include <net-snmp/library/asn1.h>
#include <net-snmp/library/snmp.h>

#include <fmt/format.h>

namespace nav::easysnmp {

std::string OIDText(const oid* name, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) fmt::format_to(std::back_inserter(text), ".{}", name[i]);
  return text;
}

std::string TypeName(unsigned char type) {
  switch (type) {
    case ASN_BOOLEAN: return "Boolean";
    case ASN_INTEGER: return "Integer";
    case ASN_BIT_STR: return "BitString";
    case ASN_OCTET_STR: return "OctetString";
    case ASN_NULL: return "Null";
    case ASN_OBJECT_ID: return "ObjectIdentifier";
    case ASN_IPADDRESS: return "IPAddress";
    case ASN_COUNTER: return "Counter32";
    case ASN_GAUGE: return "Gauge32";
    case ASN_TIMETICKS: return "TimeTicks";
    case ASN_OPAQUE: return "Opaque";
    case ASN_COUNTER64: return "Counter64";
    case SNMP_NOSUCHOBJECT: return "NoSuchObject";
    case SNMP_NOSUCHINSTANCE: return "NoSuchInstance";
    case SNMP_ENDOFMIBVIEW: return "EndOfMibView";
    default: return fmt::format("Unknown(0x{:02x})", type);
  }
}

core::Result<Value> ConvertVariable(const netsnmp_variable_list& variable) {
  Value value{OIDText(variable.name, variable.name_length), ValueTypeText, std::string()};
  switch (variable.type) {
    case ASN_INTEGER:
      if (!variable.val.integer) return core::New("unsupported variable type Integer without a value");
      value.Type = ValueTypeInteger;
      value.Data = static_cast<int64_t>(*variable.val.integer);
      return value;
    case ASN_OCTET_STR:
      value.Data = variable.val.string && variable.val_len > 0
                       ? std::string(reinterpret_cast<const char*>(variable.val.string), variable.val_len)
                       : std::string();
      return value;
    default:
      return core::Errorf("unsupported variable type {}", TypeName(variable.type));
  }
}

void to_json(nlohmann::json& j, const Value& value) {
  j = {{"ID", value.ID}, {"Type", static_cast<int>(value.Type)}};
  if (const auto* integer = value.Integer()) {
    j["Value"] = *integer;
  } else if (const auto* text = value.Text()) {
    j["Value"] = *text;
  }
}

}  // namespace nav::easysnmp
