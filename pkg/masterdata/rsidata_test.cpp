/*
 * Runs DecodeRSIData over small documents built by Items and Item and compares the records or the
 * exact error text with a table, then over damaged copies of a fixture file, where either outcome
 * will do. EncodeRSIData is tested by decoding what it wrote, so the two must agree with each
 * other. Expected records are brace lists in the field order of RSIRecord: RSU, Type, Antenna,
 * moving and still accuracy, X, Y. The fixture directory comes from the MASTERDATA_TESTDATA macro,
 * which the build must define.
 */
#include "pkg/masterdata/rsidata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace nav::masterdata {
namespace {

std::string Items(const std::string& body) { return "<RollingStockTypeItems>" + body + "</RollingStockTypeItems>"; }
// Puts the body inside a single record; tests that need several records, or other children of the
// root, call Items directly.
std::string Item(const std::string& body) { return Items("<RollingStockTypeItem>" + body + "</RollingStockTypeItem>"); }

// A file that cannot be opened gives an empty string rather than a failure, so the caller has to
// check for that.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MASTERDATA_TESTDATA) + "/" + name);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The number cases fix the accepted spellings: " 1e1\n" reads as 10 and "+.5" as 0.5, while an
// empty or blank element gives 0. White space is dropped for numbers only; the number " 2401 " in
// a text field keeps both spaces.
TEST(DecodeRSIDataTest, ReadsTheElementRules) {
  struct Case {
    const char* name;
    std::string xml;
    std::vector<RSIRecord> want;
  } cases[] = {
      {"full record",
       Item("<rollingstocknumber>2401</rollingstocknumber><itemtype>GPS</itemtype><itemnumber>1</itemnumber>"
            "<accuracy_moving>1.5</accuracy_moving><accuracy_standstill>3</accuracy_standstill>"
            "<coordinateX>12000</coordinateX><coordinateY>-250</coordinateY>"),
       {{"2401", "GPS", "1", 1.5f, 3.0f, 12000, -250}}},
      {"no records", Items(""), {}},
      {"self-closing root", "<RollingStockTypeItems/>", {}},
      {"missing elements are zero", Item("<itemtype>GPS</itemtype>"), {{"", "GPS", "", 0, 0, 0, 0}}},
      {"numbers with space, sign, exponent; empty and blank are zero",
       Item("<accuracy_moving> 1e1\n</accuracy_moving><accuracy_standstill>+.5</accuracy_standstill>"
            "<coordinateX/><coordinateY> \n </coordinateY>"),
       {{"", "", "", 10.0f, 0.5f, 0, 0}}},
      {"extreme integers",
       Item("<coordinateX>9223372036854775807</coordinateX><coordinateY>-9223372036854775808</coordinateY>"),
       {{"", "", "", 0, 0, INT64_MAX, INT64_MIN}}},
      {"texts are kept as written", Item("<rollingstocknumber> 2401 </rollingstocknumber>"),
       {{" 2401 ", "", "", 0, 0, 0, 0}}},
      {"CDATA, entities and comments",
       Item("<itemtype><![CDATA[G]]>P<!-- x -->S</itemtype><rollingstocknumber>a&amp;b</rollingstocknumber>"),
       {{"a&b", "GPS", "", 0, 0, 0, 0}}},
      {"text of nested elements is not the element's", Item("<itemtype>GP<b>x</b>S</itemtype>"),
       {{"", "GPS", "", 0, 0, 0, 0}}},
      {"other and wrongly cased elements are ignored",
       Item("<ItemType>GPS</ItemType><extra><itemtype>GPS</itemtype></extra><itemnumber>2</itemnumber>"),
       {{"", "", "2", 0, 0, 0, 0}}},
      {"items only directly under the root",
       Items("<group><RollingStockTypeItem><itemnumber>1</itemnumber></RollingStockTypeItem></group>"
             "<RollingStockTypeItem><itemnumber>2</itemnumber></RollingStockTypeItem>"),
       {{"", "", "2", 0, 0, 0, 0}}},
      {"namespace prefixes", "<m:RollingStockTypeItems xmlns:m='urn:md'><m:RollingStockTypeItem>"
                             "<m:itemnumber>1</m:itemnumber></m:RollingStockTypeItem></m:RollingStockTypeItems>",
       {{"", "", "1", 0, 0, 0, 0}}},
      {"records keep file order", Items("<RollingStockTypeItem><itemnumber>2</itemnumber></RollingStockTypeItem>"
                                        "<RollingStockTypeItem><itemnumber>1</itemnumber></RollingStockTypeItem>"),
       {{"", "", "2", 0, 0, 0, 0}, {"", "", "1", 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    core::Result<RSIData> got = DecodeRSIData(c.xml);
    // Stops the test at the first refused document, because the next line reads the records
    // through `got`.
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->RSIRecords, c.want) << c.name;
  }
}

// The messages are compared in full, so rewording one in the decoder means changing it here. Two
// cases sit just past a limit: 9223372036854775808 is INT64_MAX + 1, and 1e39 is above the largest
// float, about 3.4e38. The unclosed root is 23 characters long, so its offset 22 is that of the
// final '>'.
TEST(DecodeRSIDataTest, RefusesTheWholeDocument) {
  struct Case {
    std::string xml;
    std::string error;
  } cases[] = {
      {"<RollingStockItems/>", "expected element type <RollingStockTypeItems> but have <RollingStockItems>"},
      {"", "XML syntax error at offset 0: No document element found"},
      {"<RollingStockTypeItems>", "XML syntax error at offset 22: Start-end tags mismatch"},
      {Item("<coordinateX>12a</coordinateX>"), "RollingStockTypeItem 1: element <coordinateX>: malformed number \"12a\""},
      {Items("<RollingStockTypeItem/><RollingStockTypeItem><coordinateY>1 2</coordinateY></RollingStockTypeItem>"),
       "RollingStockTypeItem 2: element <coordinateY>: malformed number \"1 2\""},
      {Item("<coordinateX>1.5</coordinateX>"), "RollingStockTypeItem 1: element <coordinateX>: malformed number \"1.5\""},
      {Item("<coordinateX>0x10</coordinateX>"), "RollingStockTypeItem 1: element <coordinateX>: malformed number \"0x10\""},
      {Item("<coordinateX>+-1</coordinateX>"), "RollingStockTypeItem 1: element <coordinateX>: malformed number \"+-1\""},
      {Item("<coordinateX>9223372036854775808</coordinateX>"),
       "RollingStockTypeItem 1: element <coordinateX>: number \"9223372036854775808\" out of range"},
      {Item("<accuracy_moving>abc</accuracy_moving>"),
       "RollingStockTypeItem 1: element <accuracy_moving>: malformed number \"abc\""},
      {Item("<accuracy_moving>1e39</accuracy_moving>"),
       "RollingStockTypeItem 1: element <accuracy_moving>: number \"1e39\" out of range"},
      {Item("<accuracy_standstill>nan</accuracy_standstill>"),
       "RollingStockTypeItem 1: element <accuracy_standstill>: number \"nan\" is not finite"},
      {Item("<accuracy_standstill>-inf</accuracy_standstill>"),
       "RollingStockTypeItem 1: element <accuracy_standstill>: number \"-inf\" is not finite"},
  };
  for (const auto& c : cases) {
    core::Result<RSIData> got = DecodeRSIData(c.xml);
    ASSERT_FALSE(got.ok()) << c.xml;
    EXPECT_EQ(got.error().Text(), c.error) << c.xml;
  }
}

TEST(DecodeRSIDataTest, ARepeatedElementKeepsTheLastValue) {
  // The second record has coordinateX three times and itemnumber twice. The malformed 12a does no
  // harm since -2500 comes last, and the three coordinateX make one entry in `repeated`, not two.
  // The itemnumber of the first record is not counted as a repeat of those in the second.
  const std::string xml = Items(
      "<RollingStockTypeItem><itemnumber>1</itemnumber></RollingStockTypeItem>"
      "<RollingStockTypeItem><coordinateX>12a</coordinateX><itemnumber>1</itemnumber><coordinateX>2500</coordinateX>"
      "<itemnumber>2</itemnumber><coordinateX>-2500</coordinateX></RollingStockTypeItem>");
  std::vector<RepeatedElement> repeated;
  core::Result<RSIData> got = DecodeRSIData(xml, &repeated);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->RSIRecords, (std::vector<RSIRecord>{{"", "", "1", 0, 0, 0, 0}, {"", "", "2", 0, 0, -2500, 0}}));
  EXPECT_EQ(repeated, (std::vector<RepeatedElement>{{2, "coordinateX"}, {2, "itemnumber"}}));

  // The reverse case: the good value comes first and the malformed one last, so the document is
  // refused. It also shows that `repeated` may be left out.
  got = DecodeRSIData(Item("<coordinateX>1</coordinateX><coordinateX>x</coordinateX>"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "RollingStockTypeItem 1: element <coordinateX>: malformed number \"x\"");
}

// Truncated, mutated and random input must give a result or an error, never a crash or a hang.
TEST(DecodeRSIDataTest, SurvivesBrokenInput) {
  const std::string valid = ReadFixture("fleet/20231201_ALGEMEEN_RSI_20240105.xml");
  // The edits below draw positions from 0 to size() - 1, which would wrap around to a huge number
  // for an empty text.
  ASSERT_FALSE(valid.empty());
  auto check = [](const std::string& xml) {
    core::Result<RSIData> got = DecodeRSIData(xml);
    // Both outcomes pass, but a refusal must say something.
    if (!got.ok()) {
      EXPECT_FALSE(got.error().Text().empty());
    }
  };
  // Cuts the document at every length, from the empty text up to and including the whole file.
  for (size_t n = 0; n <= valid.size(); ++n) check(valid.substr(0, n));

  // The fixed seed gives the same sequence of random numbers on each run, so a failing input can
  // be produced again.
  std::mt19937 rng(20240105);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::string xml = valid;
    // One to eight edits, taking turns by e % 3: round 10 makes 1 + 10 % 8 = 3 edits, which are an
    // overwrite, an erase and an insert.
    int edits = 1 + round % 8;
    for (int e = 0; e < edits; ++e) {
      size_t at = std::uniform_int_distribution<size_t>(0, xml.size() - 1)(rng);
      switch (e % 3) {
        case 0: xml[at] = static_cast<char>(byte(rng)); break;
        // Removes 1 to 7 characters, 4 for at = 10; erase stops at the end of the text when fewer
        // are left.
        case 1: xml.erase(at, 1 + at % 7); break;
        // The literal holds ten characters, the last being the explicit NUL, so at % 10 stays
        // inside it and at = 19 inserts a NUL byte.
        default: xml.insert(at, 1, "<>&/![]\"'\0"[at % 10]); break;
      }
      // Keeps size() - 1 valid for the next edit after an erase that removed everything.
      if (xml.empty()) xml = "<";
    }
    check(xml);
  }
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 897 bytes in steps of 3.
    std::string junk(static_cast<size_t>(round * 3), '\0');
    for (char& ch : junk) ch = static_cast<char>(byte(rng));
    check(junk);
  }
  // The last two inputs aim at depth and running time: a long run of opening brackets, then 100000
  // nested elements that are never closed, which could exhaust the stack of a parser that recurses
  // per level.
  check(std::string(200000, '<'));
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  check(Items(deep));
}

TEST(EncodeRSIDataTest, ReadsBackAsWritten) {
  // Values that are easily lost on the way: 0.1f has no exact binary form and needs enough digits,
  // 3.4028235e38f is the largest finite float, the integers are the limits of int64_t, and the
  // second RSU consists of characters that XML escapes. The last record has only empty and zero
  // fields.
  RSIData data{{{"2401", "GPS", "1", 0.1f, 2.5f, 12000, -250},
                {"<&'\">", "GPS", "2", 1e-3f, 3.4028235e38f, INT64_MIN, INT64_MAX},
                {"", "", "", 0, 0, 0, 0}}};
  core::Result<RSIData> back = DecodeRSIData(EncodeRSIData(data));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->RSIRecords, data.RSIRecords);
}

TEST(RSIRecordTest, JSONFormShowsAccuraciesInShortForm) {
  nlohmann::json j = RSIRecord{"2401", "GPS", "GNSS1", 0.1f, 2.5f, 12000, -250};
  // Widening 0.1f to double unrounded would print 0.10000000149011612, so this fails if the short
  // form is lost. The keys come out in alphabetical order because nlohmann::json keeps its objects
  // sorted by default.
  EXPECT_EQ(j.dump(), R"({"AccuracyMoving":0.1,"AccuracyStill":2.5,"Antenna":"GNSS1","CoordinateX":12000,)"
                      R"("CoordinateY":-250,"RSU":"2401","Type":"GPS"})");
}

}  // namespace
}  // namespace nav::masterdata
