// Measurement: one near-stop reading (the train stopped or near a stop, or not), from the DIO2
// input or the TCMS. The comparison rules decide when the near-stop flow publishes.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "pkg/util/bool_option.h"

namespace nav::model::nearstop {

struct Measurement {
  std::chrono::system_clock::time_point TimeOfMeasurement{};
  util::BoolOption Stopped;  // true when stopped or near a stop
  bool Validity = false;     // the source marked the reading valid
  std::string Source;

  // A stopped value that the source marked valid.
  bool IsValid() const { return Stopped.HasValidValue && Validity; }
  // 0 when not valid, 1 stopped, 2 rolling.
  int IntValue() const;
  // "Stopped" or "Rolling" from the value alone; validity is not considered.
  std::string StringValue() const { return Stopped.Value ? "Stopped" : "Rolling"; }
  // Whether the stopped value, the validity or the source differ. The presence of the stopped
  // value is not compared.
  bool HasSignificantChange(const Measurement& other) const;
  // All fields equal, times as instants.
  bool Equal(const Measurement& other) const { return *this == other; }

  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// IntValue of a measurement that may be missing: 0 without one.
int IntValue(const Measurement* m);

// JSON form with the field names as keys; the time is an RFC 3339 text with milliseconds.
void to_json(nlohmann::json& j, const Measurement& m);
void from_json(const nlohmann::json& j, Measurement& m);

}  // namespace nav::model::nearstop
