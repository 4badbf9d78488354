#include "internal/hal/dako_tcms/doorslocked/convert.h"

#include "internal/hal/dako_tcms/metadata/metadata.h"

namespace nav::hal::dako_tcms::doorslocked {

const core::Error ErrNoDoorStates = core::New("no door states present");

namespace {

model::doorslocked::Measurement Side(model::doorslocked::DoorSide side, bool present, bool unlocked,
                                     std::chrono::system_clock::time_point time) {
  return {.TimeOfMeasurement = time,
          .DoorSide = side,
          .IsLocked = {.HasValidValue = present, .Value = present && !unlocked},
          .Validity = present,
          .Source = "TCMS"};
}

}  // namespace

core::Result<std::vector<model::doorslocked::Measurement>> Convert(
    const ulp_rtm_dako_interface::RollingStockInformation& message) {
  if (!message.has_doors()) return ErrNoDoorStates;
  const auto& doors = message.doors();
  auto time = metadata::TimeOfMeasurement(doors.has_metadata() ? &doors.metadata() : nullptr);
  if (!time.ok()) return time.error();
  // The door states stay usable when the TCMS reports errors for them: each side says itself
  // whether it has a value.
  return std::vector<model::doorslocked::Measurement>{
      Side(model::doorslocked::DoorSide1, doors.has_door_left_unlocked(), doors.door_left_unlocked(), *time),
      Side(model::doorslocked::DoorSide2, doors.has_door_right_unlocked(), doors.door_right_unlocked(), *time),
  };
}

}  // namespace nav::hal::dako_tcms::doorslocked
