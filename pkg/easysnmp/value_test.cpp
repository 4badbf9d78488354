// Conversion of response PDUs as net-snmp delivers them: built here with net-snmp's own PDU calls.
#include "pkg/easysnmp/convert.h"

#include <gtest/gtest.h>

#include <memory>

#include "pkg/easysnmp/errors.h"

namespace nav::easysnmp {
namespace {

using PDU = std::unique_ptr<netsnmp_pdu, void (*)(netsnmp_pdu*)>;

struct Binding {
  std::vector<oid> name;
  u_char type;
  std::string bytes;  // the value's encoding as snmp_pdu_add_variable takes it
};

std::string IntegerBytes(long value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

PDU Response(const std::vector<Binding>& bindings, long errstat = SNMP_ERR_NOERROR) {
  PDU pdu(snmp_pdu_create(SNMP_MSG_RESPONSE), snmp_free_pdu);
  pdu->errstat = errstat;
  for (const Binding& b : bindings) {
    snmp_pdu_add_variable(pdu.get(), b.name.data(), b.name.size(), b.type, b.bytes.data(), b.bytes.size());
  }
  return pdu;
}

const std::vector<oid> kFirst{1, 3, 6, 1, 4, 1, 32473, 1, 1, 1, 0};
const std::vector<oid> kSecond{1, 3, 6, 1, 4, 1, 32473, 1, 1, 2, 0};

TEST(ConvertResponseTest, Table) {
  const struct {
    const char* name;
    std::vector<Binding> bindings;
    long errstat;
    std::vector<Value> values;
    std::string error;  // empty: success
  } cases[] = {
      {"integer and text",
       {{kFirst, ASN_INTEGER, IntegerBytes(1)}, {kSecond, ASN_OCTET_STR, "12.5"}},
       SNMP_ERR_NOERROR,
       {{".1.3.6.1.4.1.32473.1.1.1.0", ValueTypeInteger, int64_t{1}},
        {".1.3.6.1.4.1.32473.1.1.2.0", ValueTypeText, std::string("12.5")}},
       ""},
      {"negative integer, empty text",
       {{kFirst, ASN_INTEGER, IntegerBytes(-7)}, {kSecond, ASN_OCTET_STR, ""}},
       SNMP_ERR_NOERROR,
       {{".1.3.6.1.4.1.32473.1.1.1.0", ValueTypeInteger, int64_t{-7}},
        {".1.3.6.1.4.1.32473.1.1.2.0", ValueTypeText, std::string()}},
       ""},
      {"text bytes kept as they are",
       {{kSecond, ASN_OCTET_STR, std::string("1\0x\xff", 4)}},
       SNMP_ERR_NOERROR,
       {{".1.3.6.1.4.1.32473.1.1.2.0", ValueTypeText, std::string("1\0x\xff", 4)}},
       ""},
      {"a missing object spoils the whole poll",
       {{kFirst, ASN_INTEGER, IntegerBytes(1)}, {kSecond, SNMP_NOSUCHOBJECT, ""}},
       SNMP_ERR_NOERROR,
       {},
       "cannot parse value\nunsupported variable type NoSuchObject"},
      {"every failing binding is named",
       {{kFirst, SNMP_NOSUCHINSTANCE, ""}, {kSecond, ASN_GAUGE, IntegerBytes(5)}},
       SNMP_ERR_NOERROR,
       {},
       "cannot parse value\nunsupported variable type NoSuchInstance\nunsupported variable type Gauge32"},
      {"other types",
       {{kFirst, ASN_TIMETICKS, IntegerBytes(5)}, {kSecond, ASN_NULL, ""}},
       SNMP_ERR_NOERROR,
       {},
       "cannot parse value\nunsupported variable type TimeTicks\nunsupported variable type Null"},
      {"error status",
       {{kFirst, ASN_NULL, ""}},
       SNMP_ERR_GENERR,
       {},
       std::string("cannot read from SNMP server\n") + snmp_errstring(SNMP_ERR_GENERR)},
  };
  for (const auto& c : cases) {
    PDU pdu = Response(c.bindings, c.errstat);
    auto values = ConvertResponse(*pdu);
    if (c.error.empty()) {
      ASSERT_TRUE(values.ok()) << c.name << ": " << values.error().Text();
      EXPECT_EQ(*values, c.values) << c.name;
    } else {
      ASSERT_FALSE(values.ok()) << c.name;
      EXPECT_EQ(values.error().Text(), c.error) << c.name;
      EXPECT_TRUE(values.error().Is(c.errstat == SNMP_ERR_NOERROR ? ErrParse : ErrRead)) << c.name;
    }
  }
}

TEST(ConvertResponseTest, TypeNames) {
  EXPECT_EQ(TypeName(SNMP_ENDOFMIBVIEW), "EndOfMibView");
  EXPECT_EQ(TypeName(ASN_COUNTER64), "Counter64");
  EXPECT_EQ(TypeName(0x7f), "Unknown(0x7f)");
}

}  // namespace
}  // namespace nav::easysnmp
