#include "internal/status/json_values.h"

#include <cmath>

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::status {

nlohmann::ordered_json TimeJSON(core::TimePoint time) {
  if (time == core::TimePoint{}) return nullptr;
  return datetimeutil::RFC3339Time(time).RFC3339String();
}

nlohmann::ordered_json TimeJSON(const std::optional<core::TimePoint>& time) {
  return time ? TimeJSON(*time) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json AgeJSON(core::TimePoint time, core::TimePoint now) {
  if (time == core::TimePoint{}) return nullptr;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - time).count();
  return static_cast<double>(ms) / 1000.0;
}

nlohmann::ordered_json AgeJSON(const std::optional<core::TimePoint>& time, core::TimePoint now) {
  return time ? AgeJSON(*time, now) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json NumberJSON(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace nav::status
