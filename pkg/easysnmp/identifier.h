// Identifier: one object to poll, named by a MIB symbol ("MODULE::name") or a numeric OID, and the
// test that tells the two apart. Plain values.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nav::easysnmp {

struct Identifier {
  std::string Symbol;  // "MODULE::name"; empty for a numeric OID
  std::string OID;     // dotted decimal

  // The symbol when there is one, else the OID.
  const std::string& Get() const { return Symbol.empty() ? OID : Symbol; }

  friend bool operator==(const Identifier&, const Identifier&) = default;
};

// True for a numeric OID: an optional single leading digit, then one or more groups of a dot and
// digits (".1.3.6.1", "1.3.6.1").
bool IsNumericOID(std::string_view text);

// `oid` without one leading ".".
std::string_view TrimLeadingDot(std::string_view oid);

void to_json(nlohmann::json& j, const Identifier& identifier);

}  // namespace nav::easysnmp
