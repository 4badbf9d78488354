// Conversion of what net-snmp parsed from the agent's answer into values. Only integers and octet
// strings are taken; any other type (among them the exception values an agent gives for a missing
// object) is an error, and one binding that fails spoils the whole response.
//
// This header brings net-snmp's own headers, whose macros (TRUE, FALSE and more) clash with other
// code: include it only in files that talk to net-snmp.
#pragma once

#include <netinet/in.h>  // net-snmp's headers need the socket types first
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>
#include <vector>

#include "libs/core/result.h"
#include "pkg/easysnmp/value.h"

namespace nav::easysnmp {

// The OID of a binding in dotted decimal with a leading ".", as agents report it.
std::string OIDText(const oid* name, size_t length);

// ASN.1 INTEGER into a ValueTypeInteger, OCTET STRING into a ValueTypeText (the bytes as they are);
// any other type fails with "unsupported variable type <type name>".
core::Result<Value> ConvertVariable(const netsnmp_variable_list& variable);

// The name of an ASN.1 or SNMP exception type, such as "NoSuchObject"; "Unknown(0x..)" otherwise.
std::string TypeName(unsigned char type);

// The values of a response PDU: ErrRead joined with the status name for an error status, ErrParse
// joined with the errors of all bindings that fail to convert.
core::Result<std::vector<Value>> ConvertResponse(const netsnmp_pdu& response);

}  // namespace nav::easysnmp
