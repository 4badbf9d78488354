#include "internal/model/doorslocked/measurement.h"

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::model::doorslocked {

bool Measurement::IsValid() const { return IsKnown(DoorSide) && IsLocked.HasValidValue && Validity; }

std::string Measurement::StringValue() const {
  if (!IsKnown(DoorSide) || !IsLocked.HasValidValue) return "Unknown";
  return IsLocked.Value ? "Locked" : "Unlocked";
}

bool Measurement::HasSignificantChange(const Measurement& other) const {
  return !(IsLocked == other.IsLocked && Validity == other.Validity && Source == other.Source);
}

void to_json(nlohmann::json& j, const Measurement& m) {
  j = nlohmann::json::object();
  j["TimeOfMeasurement"] = datetimeutil::RFC3339Time(m.TimeOfMeasurement);
  j["DoorSide"] = m.DoorSide;
  j["IsLocked"] = m.IsLocked;
  j["Validity"] = m.Validity;
  j["Source"] = m.Source;
}

void from_json(const nlohmann::json& j, Measurement& m) {
  m.TimeOfMeasurement = j.at("TimeOfMeasurement").get<datetimeutil::RFC3339Time>();
  j.at("DoorSide").get_to(m.DoorSide);
  j.at("IsLocked").get_to(m.IsLocked);
  j.at("Validity").get_to(m.Validity);
  j.at("Source").get_to(m.Source);
}

}  // namespace nav::model::doorslocked
