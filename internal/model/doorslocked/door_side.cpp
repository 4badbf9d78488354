#include "internal/model/doorslocked/door_side.h"

namespace nav::model::doorslocked {

std::string String(DoorSide side) {
  switch (side) {
    case DoorSide1:
      return "DoorLeft";
    case DoorSide2:
      return "DoorRight";
    default:
      return "Unknown";
  }
}

bool IsKnown(DoorSide side) { return side == DoorSide1 || side == DoorSide2; }

void to_json(nlohmann::json& j, DoorSide side) { j = static_cast<int>(side); }

void from_json(const nlohmann::json& j, DoorSide& side) { side = static_cast<DoorSide>(j.get<int>()); }

}  // namespace nav::model::doorslocked
