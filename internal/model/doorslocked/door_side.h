// DoorSide: which side of the train a doors-locked reading belongs to.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace nav::model::doorslocked {

enum DoorSide : int {
  DoorSideUnknown = 0,
  DoorSide1 = 1,  // left, DIO2 input "DIO0"
  DoorSide2 = 2,  // right, DIO2 input "DIO1"
};

// "Unknown", "DoorLeft" or "DoorRight"; a value outside the enumeration reads as "Unknown".
std::string String(DoorSide side);

// True for DoorSide1 and DoorSide2 only.
bool IsKnown(DoorSide side);

// JSON form: the number.
void to_json(nlohmann::json& j, DoorSide side);
void from_json(const nlohmann::json& j, DoorSide& side);

}  // namespace nav::model::doorslocked
