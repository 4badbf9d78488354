// What the DIO2 stand-in reports: the three inputs of a DIO2 device (door release left "DIO0",
// door release right "DIO1", near stop "DIO2"), read from the simulated train's event lines and
// written as the device's state-determinations message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/core/clock.h"
#include "libs/core/result.h"

namespace nav::tools::dio2_standin {

struct Inputs {
  bool doors_left_released = false;
  bool doors_right_released = false;
  bool near_stop = false;

  friend bool operator==(const Inputs&, const Inputs&) = default;
};

// The inputs of one event line of the CCU simulator (--train-events): a JSON object with the
// booleans "doorsLeftReleased", "doorsRightReleased" and "nearStop"; other keys are ignored.
core::Result<Inputs> ParseEventLine(std::string_view line);

// The message body reporting `inputs`, all three with the state time `time`, valid, from `source`.
std::string MessageBody(const Inputs& inputs, core::TimePoint time, const std::string& rsu, int64_t sequence,
                        const std::string& source);

}  // namespace nav::tools::dio2_standin
