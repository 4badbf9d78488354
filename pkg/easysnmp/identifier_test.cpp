/*
 * Checks which texts count as numeric OIDs and which name an identifier gives.
 */
#include "pkg/easysnmp/identifier.h"

#include <gtest/gtest.h>

namespace nav::easysnmp {
namespace {

TEST(IdentifierTest, NumericOIDs) {
  // Two digits before the first dot, a bare digit and an empty group are all refused.
  const struct {
    const char* text;
    bool numeric;
  } cases[] = {
      {".1.3.6.1.4.1", true},  {"1.3.6.1", true},       {".1", true},    {"1.3", true},
      {"13.6.1", false},       {"", false},             {"1", false},    {".1.", false},
      {"1..3", false},         {"SNMPv2-MIB::sysDescr", false},          {".1.3.x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNumericOID(c.text), c.numeric) << c.text;
}

// Only an empty symbol lets the OID through.
TEST(IdentifierTest, GetGivesTheSymbolWhenThereIsOne) {
  EXPECT_EQ((Identifier{"M::a", "1.2.0"}).Get(), "M::a");
  EXPECT_EQ((Identifier{"", ".1.2"}).Get(), ".1.2");
  EXPECT_EQ(TrimLeadingDot(".1.2"), "1.2");
  EXPECT_EQ(TrimLeadingDot("1.2"), "1.2");
}

}  // namespace
}  // namespace nav::easysnmp
