#include "internal/model/doorslocked/measurement.h"

#include <gtest/gtest.h>

namespace nav::model::doorslocked {
namespace {

using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kT0{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h + 5min};

Measurement Locked(DoorSide side) { return {kT0, side, {true, true}, true, "DIO2"}; }

TEST(DoorSideTest, Names) {
  EXPECT_EQ(String(DoorSideUnknown), "Unknown");
  EXPECT_EQ(String(DoorSide1), "DoorLeft");
  EXPECT_EQ(String(DoorSide2), "DoorRight");
  EXPECT_EQ(String(static_cast<DoorSide>(3)), "Unknown");
  EXPECT_EQ(String(static_cast<DoorSide>(-1)), "Unknown");
}

TEST(MeasurementTest, ValidityAndText) {
  struct Case {
    const char* name;
    Measurement m;
    bool valid;
    std::string text;
  } cases[] = {
      {"locked left", {kT0, DoorSide1, {true, true}, true, "s"}, true, "Locked"},
      {"unlocked right", {kT0, DoorSide2, {true, false}, true, "s"}, true, "Unlocked"},
      {"source says invalid", {kT0, DoorSide1, {true, true}, false, "s"}, false, "Locked"},
      {"no lock value", {kT0, DoorSide1, {false, false}, true, "s"}, false, "Unknown"},
      {"unknown side", {kT0, DoorSideUnknown, {true, true}, true, "s"}, false, "Unknown"},
      {"unknown side unlocked", {kT0, DoorSideUnknown, {true, false}, true, "s"}, false, "Unknown"},
      {"side out of range", {kT0, static_cast<DoorSide>(7), {true, true}, true, "s"}, false, "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.m.IsValid(), c.valid) << c.name;
    EXPECT_EQ(c.m.StringValue(), c.text) << c.name;
  }
}

TEST(MeasurementTest, SignificantChangeAndEquality) {
  struct Case {
    const char* name;
    Measurement other;
    bool significant;
    bool equal;
  } cases[] = {
      {"identical", Locked(DoorSide1), false, true},
      {"later time", {kT0 + 1s, DoorSide1, {true, true}, true, "DIO2"}, false, false},
      {"other side", Locked(DoorSide2), false, false},
      {"unlocked", {kT0, DoorSide1, {true, false}, true, "DIO2"}, true, false},
      {"value missing", {kT0, DoorSide1, {false, true}, true, "DIO2"}, true, false},
      {"not valid", {kT0, DoorSide1, {true, true}, false, "DIO2"}, true, false},
      {"other source", {kT0, DoorSide1, {true, true}, true, "TCMS"}, true, false},
  };
  const Measurement base = Locked(DoorSide1);
  for (const auto& c : cases) {
    EXPECT_EQ(base.HasSignificantChange(c.other), c.significant) << c.name;
    EXPECT_EQ(c.other.HasSignificantChange(base), c.significant) << c.name;
    EXPECT_EQ(base.Equal(c.other), c.equal) << c.name;
  }
}

TEST(MeasurementTest, JSONForm) {
  Measurement m{kT0 + 70ms, DoorSide2, {true, false}, true, "TCMS"};
  nlohmann::json j = m;
  EXPECT_EQ(j, nlohmann::json::parse(R"({"TimeOfMeasurement": "2024-11-12T09:05:00.070Z", "DoorSide": 2,
      "IsLocked": {"HasValidValue": true, "Value": false}, "Validity": true, "Source": "TCMS"})"));
  EXPECT_TRUE(j.get<Measurement>().Equal(m));
}

}  // namespace
}  // namespace nav::model::doorslocked
