#include "internal/hal/dako_tcms/doorslocked/convert.h"

#include <gtest/gtest.h>

#include "internal/hal/dako_tcms/metadata/message_testing.h"
#include "internal/hal/dako_tcms/metadata/metadata.h"

namespace nav::hal::dako_tcms::doorslocked {
namespace {

using model::doorslocked::DoorSide1;
using model::doorslocked::DoorSide2;
using model::doorslocked::Measurement;
using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kDoorsTime{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h +
                                                       5min + 2s + 250ms};

Measurement Door(model::doorslocked::DoorSide side, bool present, bool locked) {
  return {kDoorsTime, side, {present, locked}, present, "TCMS"};
}

TEST(DoorsLockedConvertTest, Cases) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<Measurement> want;
    core::Error err;
  } cases[] = {
      {"both sides",
       R"({"doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02.250Z"},
                     "doorLeftUnlocked": false, "doorRightUnlocked": true}})",
       {Door(DoorSide1, true, true), Door(DoorSide2, true, false)}, {}},
      {"right side absent",
       R"({"doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02.250Z"}, "doorLeftUnlocked": false}})",
       {Door(DoorSide1, true, true), Door(DoorSide2, false, false)}, {}},
      {"both sides absent", R"({"doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02.250Z"}}})",
       {Door(DoorSide1, false, false), Door(DoorSide2, false, false)}, {}},
      {"errors in the metadata are tolerated",
       R"({"doors": {"metadata": {"timeOfMeasurement": "2024-11-12T10:05:02.250+01:00",
                                  "errors": [{"code": 7, "description": "sensor"}]},
                     "doorLeftUnlocked": true, "doorRightUnlocked": true}})",
       {Door(DoorSide1, true, false), Door(DoorSide2, true, false)}, {}},
      {"declared field names",
       R"({"doors": {"metadata": {"time_of_measurement": "2024-11-12T09:05:02.250Z"},
                     "door_left_unlocked": true, "door_right_unlocked": false}})",
       {Door(DoorSide1, true, false), Door(DoorSide2, true, true)}, {}},
      {"doors missing, other parts present",
       R"({"nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:02Z"}}})", {}, ErrNoDoorStates},
      {"empty message", "{}", {}, ErrNoDoorStates},
      {"no metadata", R"({"doors": {"doorLeftUnlocked": false}})", {}, metadata::ErrNoMetadata},
      {"no time of measurement", R"({"doors": {"metadata": {"errors": []}, "doorLeftUnlocked": false}})", {},
       metadata::ErrNoTimeOfMeasurement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ExpectConverted(Convert(testing::Message(c.json)), c.want, c.err);
  }
}

TEST(DoorsLockedConvertTest, TimeBeyondTheClockIsAnError) {
  auto got = Convert(testing::Message(R"({"doors": {"metadata": {"timeOfMeasurement": "9999-12-31T23:59:59Z"}}})"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text().rfind("invalid time of measurement: ", 0), 0u) << got.error().Text();
}

}  // namespace
}  // namespace nav::hal::dako_tcms::doorslocked
