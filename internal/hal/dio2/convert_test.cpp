// Conversion of DIO2 inputs into measurements, per input name and value.
#include "internal/hal/dio2/convert.h"

#include <gtest/gtest.h>

namespace nav::hal::dio2 {
namespace {

using namespace std::chrono_literals;
using model::doorslocked::DoorSide1;
using model::doorslocked::DoorSide2;

const std::chrono::system_clock::time_point kTime = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h;

TEST(ConvertTest, DoorInputs) {
  struct Case {
    const char* name;
    const char* value;
    const char* validity;
    model::doorslocked::DoorSide side;
    util::BoolOption locked;
    bool valid;
    const char* text;
  };
  const Case cases[] = {
      {"DIO0", "1", "1", DoorSide1, {true, false}, true, "Unlocked"},
      {"DIO0", "0", "1", DoorSide1, {true, true}, true, "Locked"},
      {"DIO1", "1", "1", DoorSide2, {true, false}, true, "Unlocked"},
      {"DIO1", "0", "0", DoorSide2, {true, true}, false, "Locked"},
      {"DIO1", "2", "1", DoorSide2, {false, false}, false, "Unknown"},
      {"DIO0", "", "1", DoorSide1, {false, false}, false, "Unknown"},
      {"DIO0", "one", "1", DoorSide1, {false, false}, false, "Unknown"},
      {"DIO0", "1", "2", DoorSide1, {true, false}, false, "Unlocked"},
      {"DIO0", "-0", "1", DoorSide1, {true, true}, true, "Locked"},
      {"DIO0", "+1", "+1", DoorSide1, {true, false}, true, "Unlocked"},
      {"DIO0", "+-1", "1", DoorSide1, {false, false}, false, "Unknown"},
      {"DIO0", " 1", "1", DoorSide1, {false, false}, false, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " value " + c.value + " validity " + c.validity);
    auto converted = Convert(State{c.name, "DIO2-A", kTime, c.validity, c.value});
    ASSERT_TRUE(converted.ok());
    const auto& m = std::get<model::doorslocked::Measurement>(*converted);
    EXPECT_EQ(m.DoorSide, c.side);
    EXPECT_EQ(m.IsLocked, c.locked);
    EXPECT_EQ(m.IsValid(), c.valid);
    EXPECT_EQ(m.StringValue(), c.text);
    EXPECT_EQ(m.Source, "DIO2-A");
    EXPECT_EQ(m.TimeOfMeasurement, kTime);
  }
}

TEST(ConvertTest, NearStopInput) {
  struct Case {
    const char* value;
    const char* validity;
    util::BoolOption stopped;
    bool validity_flag;
    int int_value;
    const char* text;
  };
  const Case cases[] = {
      {"1", "1", {true, true}, true, 1, "Stopped"},
      {"0", "1", {true, false}, true, 2, "Rolling"},
      {"0", "0", {true, false}, false, 0, "Rolling"},
      {"x", "1", {false, false}, true, 0, "Rolling"},
      {"1", "", {true, true}, false, 0, "Stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("value ") + c.value + " validity " + c.validity);
    auto converted = Convert(State{"DIO2", "DIO2-A", kTime, c.validity, c.value});
    ASSERT_TRUE(converted.ok());
    const auto& m = std::get<model::nearstop::Measurement>(*converted);
    EXPECT_EQ(m.Stopped, c.stopped);
    EXPECT_EQ(m.Validity, c.validity_flag);
    EXPECT_EQ(m.IntValue(), c.int_value);
    EXPECT_EQ(m.StringValue(), c.text);
  }
}

TEST(ConvertTest, OtherNamesAreErrors) {
  for (const char* name : {"DIO3", "dio0", "", "DIO0 "}) {
    auto converted = Convert(State{name, "", kTime, "1", "1"});
    ASSERT_FALSE(converted.ok()) << name;
    EXPECT_EQ(converted.error().Text(), std::string(name) + " is not a valid state");
  }
}

TEST(ConvertBodyTest, KeepsOrderAndListsEveryFailure) {
  auto converted = ConvertBody({State{"DIO2", "a", kTime, "1", "1"}, State{"DIO1", "b", kTime, "1", "0"},
                                State{"DIO7", "", kTime, "1", "1"}, State{"DIO0", "c", kTime, "1", "1"},
                                State{"X", "", kTime, "1", "1"}, State{"DIO2", "d", kTime, "1", "0"}});
  ASSERT_EQ(converted.doorslocked.size(), 2U);
  EXPECT_EQ(converted.doorslocked[0].Source, "b");
  EXPECT_EQ(converted.doorslocked[1].Source, "c");
  ASSERT_EQ(converted.nearstop.size(), 2U);
  EXPECT_EQ(converted.nearstop[0].Source, "a");
  EXPECT_EQ(converted.nearstop[1].Source, "d");
  ASSERT_TRUE(converted.err);
  EXPECT_EQ(converted.err.Text(), "DIO7 is not a valid state\nX is not a valid state");

  EXPECT_FALSE(ConvertBody({}).err);
}

}  // namespace
}  // namespace nav::hal::dio2
