#include "internal/model/nearstop/measurement.h"

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::model::nearstop {

int Measurement::IntValue() const {
  if (!IsValid()) return 0;
  return Stopped.Value ? 1 : 2;
}

int IntValue(const Measurement* m) { return m ? m->IntValue() : 0; }

bool Measurement::HasSignificantChange(const Measurement& other) const {
  return !(Stopped.Value == other.Stopped.Value && Validity == other.Validity && Source == other.Source);
}

void to_json(nlohmann::json& j, const Measurement& m) {
  j = nlohmann::json::object();
  j["TimeOfMeasurement"] = datetimeutil::RFC3339Time(m.TimeOfMeasurement);
  j["Stopped"] = m.Stopped;
  j["Validity"] = m.Validity;
  j["Source"] = m.Source;
}

void from_json(const nlohmann::json& j, Measurement& m) {
  m.TimeOfMeasurement = j.at("TimeOfMeasurement").get<datetimeutil::RFC3339Time>();
  j.at("Stopped").get_to(m.Stopped);
  j.at("Validity").get_to(m.Validity);
  j.at("Source").get_to(m.Source);
}

}  // namespace nav::model::nearstop
