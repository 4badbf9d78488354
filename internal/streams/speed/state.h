// State: the GNSS speed of one antenna, as the speed flow publishes it on board. A plain value built
// from each reliable antenna state; the flow keeps nothing between entries.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include "libs/core/result.h"

namespace nav::streams::speed {

struct State {
  std::chrono::system_clock::time_point TimeOfMeasurement{};  // of the antenna's current measurement
  std::string Source;                                         // the antenna's name, "GNSS1" or "GNSS2"
  double Speed = 0;                                           // km/h

  // Every destination is sent the on-board Speed message; nothing is ever filtered.
  std::pair<bool, std::string> Filter(const std::string& destination) const;
  core::Result<std::unique_ptr<google::protobuf::Message>> ToProto(const std::string& destination) const;
};

void to_json(nlohmann::json& j, const State& state);

}  // namespace nav::streams::speed
