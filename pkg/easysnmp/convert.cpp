/*
 * Turns net-snmp's response structures into the library's own values. ConvertResponse first looks
 * at the status of the whole response, then walks the linked list of bindings and hands each to
 * ConvertVariable, which takes the name from OIDText and uses TypeName only for its error text.
 */
#include "pkg/easysnmp/convert.h"

#include <fmt/format.h>

#include "pkg/easysnmp/errors.h"

namespace nav::easysnmp {

std::string OIDText(const oid* name, size_t length) {
  std::string text;
  // Each part brings its own dot: 1, 3, 6 gives ".1.3.6", and length 0 an empty text.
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
  // Starts as an empty text, so the octet string case sets only Data, the integer case both Type
  // and Data.
  Value value{OIDText(variable.name, variable.name_length), ValueTypeText, std::string()};
  switch (variable.type) {
    case ASN_INTEGER:
      if (!variable.val.integer) return core::New("unsupported variable type Integer without a value");
      value.Type = ValueTypeInteger;
      value.Data = static_cast<int64_t>(*variable.val.integer);
      return value;
    case ASN_OCTET_STR:
      // The length comes from val_len, not from a terminator, so zero bytes inside the string are
      // kept.
      value.Data = variable.val.string && variable.val_len > 0
                       ? std::string(reinterpret_cast<const char*>(variable.val.string), variable.val_len)
                       : std::string();
      return value;
    default:
      return core::Errorf("unsupported variable type {}", TypeName(variable.type));
  }
}

core::Result<std::vector<Value>> ConvertResponse(const netsnmp_pdu& response) {
  // With an error status the bindings are not looked at.
  if (response.errstat != SNMP_ERR_NOERROR) {
    return core::Join({ErrRead, core::New(snmp_errstring(static_cast<int>(response.errstat)))});
  }
  std::vector<Value> values;
  std::vector<core::Error> failures;
  for (const netsnmp_variable_list* v = response.variables; v; v = v->next_variable) {
    auto value = ConvertVariable(*v);
    if (value.ok()) {
      values.push_back(std::move(*value));
    } else {
      // The walk goes on after a failure, so that one error reports all bad bindings.
      failures.push_back(value.error());
    }
  }
  if (!failures.empty()) {
    failures.insert(failures.begin(), ErrParse);
    return core::Join(std::move(failures));
  }
  return values;
}

}  // namespace nav::easysnmp
