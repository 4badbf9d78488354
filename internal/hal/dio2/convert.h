// The conversion of reported DIO2 inputs into measurements: a door input (DIO0 left, DIO1 right;
// value 1 means the doors of that side are released) gives a doors-locked measurement, the
// near-stop input (DIO2; value 1 means stopped or near a stop) a near-stop measurement.
#pragma once

#include <variant>
#include <vector>

#include "internal/hal/dio2/message.h"
#include "internal/model/doorslocked/measurement.h"
#include "internal/model/doorslocked/queue.h"
#include "internal/model/nearstop/measurement.h"
#include "internal/model/nearstop/queue.h"
#include "libs/core/result.h"

namespace nav::hal::dio2 {

using ConvertedState = std::variant<model::doorslocked::Measurement, model::nearstop::Measurement>;

// The measurement of one input; "%s is not a valid state" for a name other than DIO0, DIO1, DIO2.
// A value or validity other than "0" or "1" is no error: the measurement then has no valid value,
// or is not valid.
core::Result<ConvertedState> Convert(const State& state);

// The measurements of a whole message, in message order, and every conversion failure joined (one
// per line). The caller forwards nothing of a message that has failures.
struct Converted {
  std::vector<model::doorslocked::Measurement> doorslocked;
  std::vector<model::nearstop::Measurement> nearstop;
  core::Error err;
};
Converted ConvertBody(const std::vector<State>& states);

}  // namespace nav::hal::dio2
