#include "tools/tcms-standin/train.h"

#include <gtest/gtest.h>

#include "pkg/proto_helper/json.h"

namespace nav::tools::tcms_standin {
namespace {

using namespace std::chrono_literals;

// The same instant as the text "2024-11-12T09:05:02.300Z" in the lines below; the 300 ms show that
// fractions of a second survive.
const std::chrono::system_clock::time_point kFixTime{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h +
                                                     5min + 2s + 300ms};

// The first line carries extra fields such as "latitude" and "sent", which have to be ignored. The
// error cases each break one rule: missing stop fields, a door that is no boolean, no speed, an
// unreadable time, a negative speed, a speed given as text, and a line that is not JSON.
TEST(TrainFromTruthTest, Lines) {
  struct Case {
    const char* line;
    std::optional<Train> want;  // none: an error
  } cases[] = {
      {R"({"time":"2024-11-12T09:05:02.300Z","latitude":52.1,"longitude":5.1,"heading":90.00,"speed":80,)"
       R"("doorsLeftReleased":false,"doorsRightReleased":false,"nearStop":false,"sent":1})",
       Train{kFixTime, 80, false, false, false}},
      // Braking for a stop: near it, doors still locked.
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":12.5,"doorsLeftReleased":false,"doorsRightReleased":false,)"
       R"("nearStop":true})",
       Train{kFixTime, 12.5, false, false, true}},
      // At a stop with the doors of one side released, and of the other.
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":0,"doorsLeftReleased":true,"doorsRightReleased":false,)"
       R"("nearStop":true})",
       Train{kFixTime, 0, true, false, true}},
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":0,"doorsLeftReleased":false,"doorsRightReleased":true,)"
       R"("nearStop":true})",
       Train{kFixTime, 0, false, true, true}},
      // Standing still without a stop (a train that never stops starts at 0): no doors, no stop.
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":0,"doorsLeftReleased":false,"doorsRightReleased":false,)"
       R"("nearStop":false})",
       Train{kFixTime, 0, false, false, false}},
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":0})", std::nullopt},
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":0,"doorsLeftReleased":true,"doorsRightReleased":"no",)"
       R"("nearStop":true})",
       std::nullopt},
      {R"({"time":"2024-11-12T09:05:02.300Z","doorsLeftReleased":false,"doorsRightReleased":false,"nearStop":false})",
       std::nullopt},
      {R"({"time":"yesterday","speed":0,"doorsLeftReleased":false,"doorsRightReleased":false,"nearStop":false})",
       std::nullopt},
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":-1,"doorsLeftReleased":false,"doorsRightReleased":false,)"
       R"("nearStop":false})",
       std::nullopt},
      {R"({"time":"2024-11-12T09:05:02.300Z","speed":"fast"})", std::nullopt},
      {"ccu-simulator: GNSS1 listening on 127.0.0.1:8006", std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the input line to any failure message, as all cases share the same checks.
    SCOPED_TRACE(c.line);
    auto got = TrainFromTruth(c.line);
    // Has to be an ASSERT: the checks below read the train through got, which holds none after an
    // error.
    ASSERT_EQ(got.ok(), c.want.has_value()) << got.error().Text();
    // For an expected error there is no train to compare, and its text is not pinned.
    if (!c.want) continue;
    // Compared field by field, since Train defines no equality; a failure then names the field
    // that differs.
    EXPECT_EQ(got->time, c.want->time);
    EXPECT_EQ(got->speed_kmh, c.want->speed_kmh);
    EXPECT_EQ(got->doors_left_released, c.want->doors_left_released);
    EXPECT_EQ(got->doors_right_released, c.want->doors_right_released);
    EXPECT_EQ(got->near_stop, c.want->near_stop);
  }
}

// Two cabins show that the speeds are numbered from 1 and that each part carries its own copy of
// the fix time. The speed 3.5 is exact as a float, so narrowing it for the message does not change
// the printed number.
TEST(ToRollingStockInformationTest, EveryPartMeasuredAtTheFix) {
  auto json = proto_helper::MarshalHTTPJSON(ToRollingStockInformation({kFixTime, 3.5, true, false, true}, 2));
  // Stops here on failure, because *json is read below.
  ASSERT_TRUE(json.ok());
  const nlohmann::json measured = {{"timeOfMeasurement", "2024-11-12T09:05:02.300Z"}};
  // Equality of the whole document also catches additions: a field beyond those listed would fail
  // the test.
  EXPECT_EQ(nlohmann::json::parse(*json),
            (nlohmann::json{{"doors", {{"metadata", measured}, {"doorLeftUnlocked", true}, {"doorRightUnlocked", false}}},
                            {"speeds",
                             {{{"metadata", measured}, {"cabin", 1}, {"valueKmH", 3.5}},
                              {{"metadata", measured}, {"cabin", 2}, {"valueKmH", 3.5}}}},
                            {"nearStop", {{"metadata", measured}, {"velocityThresholdDoorLessThan5Kmph", true}}}}))
      << *json;
  // A locked door is still reported: its field is present with false.
  auto locked = ToRollingStockInformation({kFixTime, 80, false, false, false}, 1);
  // The plain getter returns false for an unset field too, so only the has_ check proves that the
  // value was really sent.
  EXPECT_TRUE(locked.doors().has_door_left_unlocked());
  EXPECT_FALSE(locked.doors().door_left_unlocked());
  EXPECT_TRUE(locked.doors().has_door_right_unlocked());
  // The same holds for the stop: "not near" is sent as an explicit false.
  EXPECT_TRUE(locked.near_stop().has_velocity_threshold_door_less_than_5_kmph());
}

}  // namespace
}  // namespace nav::tools::tcms_standin
