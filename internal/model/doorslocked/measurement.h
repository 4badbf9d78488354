// Measurement: one doors-locked reading of one side of the train, from the DIO2 input or the TCMS.
// The comparison rules decide when the doors-locked flow publishes.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/model/doorslocked/door_side.h"
#include "pkg/util/bool_option.h"

namespace nav::model::doorslocked {

struct Measurement {
  std::chrono::system_clock::time_point TimeOfMeasurement{};
  doorslocked::DoorSide DoorSide = DoorSideUnknown;
  util::BoolOption IsLocked;
  bool Validity = false;  // the source marked the reading valid
  std::string Source;     // the DIO2 state's source text, or "TCMS"

  // A known side with a lock value that the source marked valid.
  bool IsValid() const;
  // "Locked", "Unlocked", or "Unknown" for an unknown side or a missing lock value.
  std::string StringValue() const;
  // Whether the lock value, its presence, the validity or the source differ; the time and the
  // side are not compared.
  bool HasSignificantChange(const Measurement& other) const;
  // All five fields equal, times as instants.
  bool Equal(const Measurement& other) const { return *this == other; }

  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// JSON form with the field names as keys; the time is an RFC 3339 text with milliseconds.
void to_json(nlohmann::json& j, const Measurement& m);
void from_json(const nlohmann::json& j, Measurement& m);

}  // namespace nav::model::doorslocked
