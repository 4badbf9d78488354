#include "internal/hal/dako_tcms/nearstop/convert.h"

#include <gtest/gtest.h>

#include "internal/hal/dako_tcms/metadata/message_testing.h"
#include "internal/hal/dako_tcms/metadata/metadata.h"

namespace nav::hal::dako_tcms::nearstop {
namespace {

using model::nearstop::Measurement;
using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kNearStopTime{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} +
                                                          9h + 5min + 3s};

TEST(NearStopConvertTest, Cases) {
  struct Case {
    const char* name;
    const char* json;
    Measurement want;
    core::Error err;
  } cases[] = {
      {"below the threshold",
       R"({"nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:03Z"},
                        "velocityThresholdDoorLessThan5Kmph": true}})",
       {kNearStopTime, {true, true}, true, "TCMS"}, {}},
      {"above the threshold",
       R"({"nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:03Z"},
                        "velocity_threshold_door_less_than_5_kmph": false}})",
       {kNearStopTime, {true, false}, true, "TCMS"}, {}},
      {"threshold absent", R"({"nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:03Z"}}})",
       {kNearStopTime, {false, false}, false, "TCMS"}, {}},
      {"errors in the metadata",
       R"({"nearStop": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:03Z", "errors": [{"code": 1}]},
                        "velocityThresholdDoorLessThan5Kmph": true}})",
       {}, metadata::ErrMetadataErrors},
      {"near stop missing, doors present",
       R"({"doors": {"metadata": {"timeOfMeasurement": "2024-11-12T09:05:03Z"}, "doorLeftUnlocked": true}})", {},
       ErrNoNearStop},
      {"no metadata", R"({"nearStop": {"velocityThresholdDoorLessThan5Kmph": true}})", {}, metadata::ErrNoMetadata},
      {"no time of measurement", R"({"nearStop": {"metadata": {}, "velocityThresholdDoorLessThan5Kmph": true}})", {},
       metadata::ErrNoTimeOfMeasurement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ExpectConverted(Convert(testing::Message(c.json)), c.want, c.err);
  }
}

}  // namespace
}  // namespace nav::hal::dako_tcms::nearstop
