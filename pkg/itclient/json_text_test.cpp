#include "pkg/itclient/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace nav::itclient {
namespace {

TEST(MarshalJSONTest, NumbersInShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1"},
      {-0.0, "-0"},
      {0, "0"},
      {52.37403, "52.37403"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00001, "0.00001"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1.25e-100, "1.25e-100"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-123456.789, "-123456.789"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const Case& c : cases) {
    auto text = MarshalJSON(nlohmann::ordered_json(c.value));
    ASSERT_TRUE(text.ok()) << c.text;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(MarshalJSONTest, KeepsMemberOrderAndOtherValues) {
  nlohmann::ordered_json document;
  document["z"] = nlohmann::ordered_json{{"b", 2.0}, {"a", "x\"<\n"}};
  document["a"] = nlohmann::ordered_json::array({1, -2, true, nullptr, 2.5});
  document["m"] = uint64_t{18446744073709551615U};
  document["e"] = nlohmann::ordered_json::object();
  auto text = MarshalJSON(document);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"z":{"b":2,"a":"x\"<\n"},"a":[1,-2,true,null,2.5],"m":18446744073709551615,"e":{}})");
}

TEST(MarshalJSONTest, RefusesWhatJSONCannotHold) {
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    auto text = MarshalJSON(nlohmann::ordered_json{{"v", {value}}});
    EXPECT_FALSE(text.ok()) << value;
  }
  EXPECT_FALSE(MarshalJSON(nlohmann::ordered_json("\xff")).ok());
}

}  // namespace
}  // namespace nav::itclient
