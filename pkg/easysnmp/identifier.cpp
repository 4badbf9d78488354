/*
 * Tells numeric OIDs from other names by their form alone, and writes identifiers as JSON.
 */
#include "pkg/easysnmp/identifier.h"

#include <regex>

namespace nav::easysnmp {

bool IsNumericOID(std::string_view text) {
  // Compiled once, on first use. At most one digit may precede the first dot, so "13.6.1" fails.
  static const std::regex pattern(R"(^\d?(\.\d+)+$)");
  return std::regex_match(text.begin(), text.end(), pattern);
}

std::string_view TrimLeadingDot(std::string_view oid) {
  if (!oid.empty() && oid.front() == '.') oid.remove_prefix(1);
  return oid;
}

void to_json(nlohmann::json& j, const Identifier& identifier) {
  j = {{"Symbol", identifier.Symbol}, {"OID", identifier.OID}};
}

}  // namespace nav::easysnmp
