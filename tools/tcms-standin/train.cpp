/*
 * Turns one line of simulator truth into a Train, and a Train into the protobuf message a TCMS
 * would publish. TrainFromTruth checks presence and type of each field before it reads it and
 * gives an error instead of a partly filled train. ToRollingStockInformation expects such a
 * checked train and cannot fail; both are free of shared state.
 */
#include "tools/tcms-standin/train.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "pkg/datetimeutil/rfc3339_time.h"
#include "pkg/proto_helper/timestamp.h"

namespace nav::tools::tcms_standin {

core::Result<Train> TrainFromTruth(std::string_view line) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which is no object
  // and so fails the check below.
  const auto fix = nlohmann::json::parse(line, nullptr, false);
  if (!fix.is_object() || !fix.contains("time") || !fix["time"].is_string() || !fix.contains("speed") ||
      !fix["speed"].is_number()) {
    return core::New("not a truth line with \"time\" and \"speed\"");
  }
  Train train;
  for (auto [key, field] : {std::pair{"doorsLeftReleased", &train.doors_left_released},
                            std::pair{"doorsRightReleased", &train.doors_right_released},
                            std::pair{"nearStop", &train.near_stop}}) {
    // The key must be known to exist before fix[key], because operator[] on a const object may not
    // be used with a missing key. A string such as "no" is refused, not converted.
    if (!fix.contains(key) || !fix[key].is_boolean()) return core::Errorf("truth line: no boolean \"{}\"", key);
    *field = fix[key].get<bool>();
  }
  auto time = datetimeutil::ParseRFC339Time(fix["time"].get<std::string>());
  if (!time.ok()) return core::Errorf("truth line: {}", time.error());
  train.time = *time;
  train.speed_kmh = fix["speed"].get<double>();
  // NaN would pass the comparison with 0, hence the separate finiteness check. A speed of 0 is
  // valid: the train stands still.
  if (!std::isfinite(train.speed_kmh) || train.speed_kmh < 0) {
    return core::Errorf("truth line: speed {} is no speed", train.speed_kmh);
  }
  return train;
}

ulp_rtm_dako_interface::RollingStockInformation ToRollingStockInformation(const Train& train, int cabins) {
  ulp_rtm_dako_interface::RollingStockInformation message;
  qel::common::Metadata measured;
  *measured.mutable_time_of_measurement() = proto_helper::ToTimestamp(train.time);

  auto* doors = message.mutable_doors();
  *doors->mutable_metadata() = measured;
  // Set even when false, so that a locked door differs from one that is not reported.
  doors->set_door_left_unlocked(train.doors_left_released);
  doors->set_door_right_unlocked(train.doors_right_released);

  auto* near_stop = message.mutable_near_stop();
  *near_stop->mutable_metadata() = measured;
  near_stop->set_velocity_threshold_door_less_than_5_kmph(train.near_stop);

  // Cabin numbers start at 1, and every cabin gets the same speed, since the train has only one.
  for (int cabin = 1; cabin <= cabins; ++cabin) {
    auto* speed = message.add_speeds();
    *speed->mutable_metadata() = measured;
    speed->set_cabin(static_cast<uint32_t>(cabin));
    speed->set_value_km_h(static_cast<float>(train.speed_kmh));
  }
  return message;
}

}  // namespace nav::tools::tcms_standin
