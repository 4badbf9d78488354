// The doors-locked state: which lists change it significantly, and what it is published as.
#include "internal/streams/doorslocked/state.h"

#include <gtest/gtest.h>

#include "navigation/train/onrsu/doorslocked.pb.h"
#include "navigation/train/toshore/doorslockedfull.pb.h"

namespace nav::streams::doorslocked {
namespace {

using namespace std::chrono_literals;
using model::doorslocked::DoorSide1;
using model::doorslocked::DoorSide2;
using model::doorslocked::DoorSideUnknown;

const std::chrono::system_clock::time_point kDoorTime = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h;

Measurement Door(DoorSide side, bool locked, bool validity = true, std::string source = "DIO2-A",
                 core::TimePoint time = kDoorTime) {
  return Measurement{time, side, {true, locked}, validity, std::move(source)};
}

env::rollingstock::RSUNumber ValidRSU() { return {"1234", 1234, {}}; }

TEST(SignificanceTest, Lists) {
  const Measurement left = Door(DoorSide1, true), right = Door(DoorSide2, true);
  struct Case {
    const char* name;
    std::vector<Measurement> held, incoming;
    bool significant;
  };
  const Case cases[] = {
      {"the first list", {}, {left, right}, true},
      {"an empty first list", {}, {}, false},
      {"the same sides with new times", {left, right}, {Door(DoorSide1, true, true, "DIO2-A", kDoorTime + 5s),
                                                        Door(DoorSide2, true, true, "DIO2-A", kDoorTime + 5s)}, false},
      {"in the other order", {left, right}, {right, left}, false},
      {"right unlocked", {left, right}, {left, Door(DoorSide2, false)}, true},
      {"left's validity only", {left, right}, {Door(DoorSide1, true, false), right}, true},
      {"another source", {left, right}, {left, Door(DoorSide2, true, true, "TCMS")}, true},
      {"the lock value lost", {left, right}, {left, Measurement{kDoorTime, DoorSide2, {false, false}, true, "DIO2-A"}},
       true},
      {"one side fewer", {left, right}, {left}, true},
      {"one side more", {left}, {left, right}, true},
      {"a side for the other", {left}, {Door(DoorSide2, true)}, true},
      {"one side reported twice, the other gone", {left, right}, {left, left}, true},
      {"the same side reported twice over one held twice", {left}, {left}, false},
      {"an unknown side held and repeated", {Door(DoorSideUnknown, true)}, {Door(DoorSideUnknown, true)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state(ValidRSU());
    state.AddMeasurements(c.held);
    EXPECT_EQ(state.AddMeasurements(c.incoming), c.significant);
    EXPECT_EQ(state.Snapshot().HasSignificantStateChange, c.significant);
  }
}

TEST(StateTest, AListReplacesTheSidesAndALaterEntryWins) {
  State state(ValidRSU());
  state.AddMeasurements({Door(DoorSide1, true), Door(DoorSide2, false)});
  EXPECT_TRUE(state.IsValid());
  state.AddMeasurements({Door(DoorSide1, true), Door(DoorSide1, false, true, "later")});
  const StateSnapshot data = state.Snapshot();
  ASSERT_EQ(data.Sides.size(), 1U);
  EXPECT_EQ(data.Sides.at(DoorSide1).Source, "later");
  EXPECT_FALSE(state.IsValid()) << "one side only";

  State detached = state.Detached();
  state.AddMeasurements({Door(DoorSide2, true)});
  EXPECT_EQ(detached.Snapshot().Sides.at(DoorSide1).Source, "later") << "a detached state keeps its own data";
  State copy = state;
  state.AddMeasurements({});
  EXPECT_TRUE(copy.Snapshot().Sides.empty()) << "a copy shares the data";
}

TEST(StateTest, StateDeterminationDocument) {
  State state(ValidRSU());
  state.AddMeasurements({Door(DoorSide2, false, false, "DIO2-B"), Door(DoorSide1, true),
                         Door(DoorSideUnknown, true)});
  auto messages = state.ToStateDeterminationMessage(kDoorTime + 1s);
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(nlohmann::ordered_json(messages[0]).dump(),
            R"({"TSB-Header":{"rollingStockNumber":"1234","timeOfGeneration":"2024-11-12T09:00:01.000Z"},)"
            R"("StateDeterminationValues":[)"
            R"({"source":"DIO2-A","stateTime":"2024-11-12T09:00:00.000Z","name":"DoorLeft","value":"Locked","validity":true},)"
            R"({"source":"DIO2-B","stateTime":"2024-11-12T09:00:00.000Z","name":"DoorRight","value":"Unlocked","validity":false}]})");

  state.AddMeasurements({Door(DoorSide1, true)});
  EXPECT_EQ(state.ToStateDeterminationMessage(kDoorTime)[0].Values.size(), 1U);
}

TEST(StateTest, Messages) {
  State state(ValidRSU());
  state.AddMeasurements({Door(DoorSide1, false, true, ""), Measurement{kDoorTime, DoorSide2, {}, true, "DIO2-A"}});
  auto onboard = state.ToProto("pubsub/kavo/onrsu/qel/retro1/doorslocked");
  ASSERT_TRUE(onboard.ok());
  auto* basic = dynamic_cast<qel::navigation::train::onrsu::Doorslocked*>(onboard->get());
  ASSERT_TRUE(basic);
  EXPECT_EQ(basic->side1().locked(), qel::common::FALSE);
  EXPECT_FALSE(basic->side1().has_source()) << "an empty source is absent";
  EXPECT_EQ(basic->side1().common().timeofmeasurement().seconds(), std::chrono::system_clock::to_time_t(kDoorTime));
  EXPECT_EQ(basic->side2().locked(), qel::common::UNSPECIFIED);
  EXPECT_EQ(basic->side2().source(), "DIO2-A");

  auto shore = state.ToProto("pubsub/kavo/toshore/1234/qel/doorslocked/full");
  ASSERT_TRUE(shore.ok());
  auto* full = dynamic_cast<qel::navigation::train::toshore::DoorslockedFull*>(shore->get());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->side1().common().rsu(), 1234U);
  EXPECT_TRUE(full->side1().common().has_errorreason());
  EXPECT_EQ(full->side1().common().errorreason(), "");

  state.AddMeasurements({Door(DoorSide2, true)});
  auto only_right = state.ToProto("pubsub/kavo/toshore/1234/qel/doorslocked/full");
  auto* right = dynamic_cast<qel::navigation::train::toshore::DoorslockedFull*>(only_right->get());
  EXPECT_FALSE(right->has_side1());
  EXPECT_EQ(right->side2().locked(), qel::common::TRUE);
  EXPECT_EQ(state.Filter("anywhere"), (std::pair<bool, std::string>{false, ""}));
}

TEST(StateTest, AnInvalidRSUNumberIsReportedToShore) {
  State state({"12a", 0, core::New("strconv.ParseUint: parsing \"12a\": invalid syntax")});
  state.AddMeasurements({Door(DoorSide1, true)});
  auto shore = state.ToProto("pubsub/kavo/toshore/0/qel/doorslocked/full");
  auto* full = dynamic_cast<qel::navigation::train::toshore::DoorslockedFull*>(shore->get());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->side1().common().rsu(), 0U);
  EXPECT_EQ(full->side1().common().errorreason(),
            "No valid rolling stock number: strconv.ParseUint: parsing \"12a\": invalid syntax");
  EXPECT_EQ(state.ToStateDeterminationMessage(kDoorTime)[0].Header.RollingStockNumber, "12a");
}

}  // namespace
}  // namespace nav::streams::doorslocked
