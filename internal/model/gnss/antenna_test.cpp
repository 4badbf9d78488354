#include "internal/model/gnss/antenna.h"

#include <gtest/gtest.h>

namespace nav::model::gnss {
namespace {

TEST(AntennaTest, TextParseAndOther) {
  struct Case {
    Antenna antenna;
    std::string text;
    Antenna other;
  } cases[] = {{AntennaUnknown, "Unknown", AntennaUnknown},
               {AntennaGNSS1, "GNSS1", AntennaGNSS2},
               {AntennaGNSS2, "GNSS2", AntennaGNSS1},
               {static_cast<Antenna>(7), "Unknown", AntennaUnknown}};
  for (const auto& c : cases) {
    EXPECT_EQ(String(c.antenna), c.text);
    EXPECT_EQ(Other(c.antenna), c.other);
  }
  EXPECT_EQ(MaxAntenna, 2);
}

TEST(AntennaTest, ParseIgnoresCaseAndKnowsOnlyTheTwoAntennas) {
  struct Case {
    std::string text;
    Antenna want;
  } cases[] = {{"GNSS1", AntennaGNSS1}, {"gnss2", AntennaGNSS2}, {"GnSs1", AntennaGNSS1},
               {"Unknown", AntennaUnknown}, {"GNSS3", AntennaUnknown}, {"GNSS1 ", AntennaUnknown},
               {"", AntennaUnknown}};
  for (const auto& c : cases) EXPECT_EQ(ParseAntenna(c.text), c.want) << c.text;
}

TEST(AntennaTest, JSONIsTheText) {
  EXPECT_EQ(nlohmann::json(AntennaGNSS2).dump(), "\"GNSS2\"");
  EXPECT_EQ(nlohmann::json("gnss1").get<Antenna>(), AntennaGNSS1);
  EXPECT_EQ(nlohmann::json("other").get<Antenna>(), AntennaUnknown);
  EXPECT_THROW(nlohmann::json(1).get<Antenna>(), nlohmann::json::type_error);
}

}  // namespace
}  // namespace nav::model::gnss
