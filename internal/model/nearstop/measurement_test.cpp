#include "internal/model/nearstop/measurement.h"

#include <gtest/gtest.h>

namespace nav::model::nearstop {
namespace {

using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kT0{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};

TEST(MeasurementTest, ValidityIntAndText) {
  struct Case {
    const char* name;
    Measurement m;
    bool valid;
    int int_value;
    std::string text;
  } cases[] = {
      {"stopped", {kT0, {true, true}, true, "DIO2"}, true, 1, "Stopped"},
      {"rolling", {kT0, {true, false}, true, "DIO2"}, true, 2, "Rolling"},
      {"stopped, source says invalid", {kT0, {true, true}, false, "DIO2"}, false, 0, "Stopped"},
      {"rolling, source says invalid", {kT0, {true, false}, false, "DIO2"}, false, 0, "Rolling"},
      {"no value", {kT0, {false, false}, true, "DIO2"}, false, 0, "Rolling"},
      {"empty", {}, false, 0, "Rolling"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.m.IsValid(), c.valid) << c.name;
    EXPECT_EQ(c.m.IntValue(), c.int_value) << c.name;
    EXPECT_EQ(IntValue(&c.m), c.int_value) << c.name;
    EXPECT_EQ(c.m.StringValue(), c.text) << c.name;
  }
  EXPECT_EQ(IntValue(nullptr), 0);
}

TEST(MeasurementTest, SignificantChangeAndEquality) {
  const Measurement base{kT0, {true, true}, true, "DIO2"};
  struct Case {
    const char* name;
    Measurement other;
    bool significant;
    bool equal;
  } cases[] = {
      {"identical", base, false, true},
      {"later time", {kT0 + 1s, {true, true}, true, "DIO2"}, false, false},
      {"value presence only", {kT0, {false, true}, true, "DIO2"}, false, false},
      {"rolling", {kT0, {true, false}, true, "DIO2"}, true, false},
      {"not valid", {kT0, {true, true}, false, "DIO2"}, true, false},
      {"other source", {kT0, {true, true}, true, "TCMS"}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base.HasSignificantChange(c.other), c.significant) << c.name;
    EXPECT_EQ(c.other.HasSignificantChange(base), c.significant) << c.name;
    EXPECT_EQ(base.Equal(c.other), c.equal) << c.name;
  }
}

TEST(MeasurementTest, JSONForm) {
  Measurement m{kT0 + 5ms, {true, true}, false, "DIO2"};
  nlohmann::json j = m;
  EXPECT_EQ(j, nlohmann::json::parse(R"({"TimeOfMeasurement": "2024-11-12T09:00:00.005Z",
      "Stopped": {"HasValidValue": true, "Value": true}, "Validity": false, "Source": "DIO2"})"));
  EXPECT_TRUE(j.get<Measurement>().Equal(m));
}

}  // namespace
}  // namespace nav::model::nearstop
