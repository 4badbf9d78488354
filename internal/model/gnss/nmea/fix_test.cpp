#include <gtest/gtest.h>

#include "internal/model/gnss/nmea/fix_quality.h"
#include "internal/model/gnss/nmea/fix_type.h"

namespace nav::model::gnss::nmea {
namespace {

TEST(FixQualityTest, ParsesOnlyTheNMEATexts) {
  struct Case {
    std::string text;
    FixQuality want;
  } cases[] = {{"0", FixQualityInvalid}, {"1", FixQualityGPS},      {"4", FixQualityRTK}, {"6", FixQualityEST},
               {"7", FixQualityInvalid}, {"", FixQualityInvalid},   {"01", FixQualityInvalid},
               {"-1", FixQualityInvalid}, {" 1", FixQualityInvalid}};
  for (const auto& c : cases) EXPECT_EQ(ParseFixQuality(c.text), c.want) << "'" << c.text << "'";
  EXPECT_EQ(FixQualityTexts(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
}

TEST(FixQualityTest, TextAndJSONAreTheNumber) {
  EXPECT_EQ(String(FixQualityDGPS), "2");
  EXPECT_EQ(nlohmann::json(FixQualityFRTK), nlohmann::json(5));
  EXPECT_EQ(nlohmann::json(5).get<FixQuality>(), FixQualityFRTK);
}

TEST(FixTypeTest, ParsesOnlyTheNMEATextsAndFallsBackToNoFix) {
  struct Case {
    std::string text;
    FixType want;
  } cases[] = {{"1", FixTypeNone}, {"2", FixType2D}, {"3", FixType3D}, {"", FixTypeNone}, {"0", FixTypeNone},
               {"4", FixTypeNone}};
  for (const auto& c : cases) EXPECT_EQ(ParseFixType(c.text), c.want) << "'" << c.text << "'";
}

TEST(FixTypeTest, DisplayTextAndJSON) {
  EXPECT_EQ(String(FixTypeUnknown), "");
  EXPECT_EQ(String(FixTypeNone), "NoFix");
  EXPECT_EQ(String(FixType2D), "2D");
  EXPECT_EQ(String(FixType3D), "3D");
  EXPECT_EQ(String(static_cast<FixType>(9)), "");
  EXPECT_EQ(nlohmann::json(FixType3D), nlohmann::json(3));
  EXPECT_EQ(nlohmann::json(2).get<FixType>(), FixType2D);
}

}  // namespace
}  // namespace nav::model::gnss::nmea
