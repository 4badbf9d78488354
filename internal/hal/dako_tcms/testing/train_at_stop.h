// A RollingStockInformation as the DAKO TCMS sends it with the train standing at a stop, for the
// tests that publish one (the intake's broker test, the status page's process test). Header only:
// it needs nothing but the message and the timestamp conversion.
#pragma once

#include <chrono>

#include "dako/structs/rollingstock_information.pb.h"
#include "pkg/proto_helper/timestamp.h"

namespace nav::hal::dako_tcms::testing {

// Doors unlocked on the left, near stop, speed 2.5 km/h on cabin 1; all measured at `time`.
inline ulp_rtm_dako_interface::RollingStockInformation TrainAtStop(std::chrono::system_clock::time_point time) {
  ulp_rtm_dako_interface::RollingStockInformation message;
  *message.mutable_doors()->mutable_metadata()->mutable_time_of_measurement() = proto_helper::ToTimestamp(time);
  message.mutable_doors()->set_door_left_unlocked(true);
  message.mutable_doors()->set_door_right_unlocked(false);
  *message.mutable_near_stop()->mutable_metadata() = message.doors().metadata();
  message.mutable_near_stop()->set_velocity_threshold_door_less_than_5_kmph(true);
  auto* speed = message.add_speeds();
  *speed->mutable_metadata() = message.doors().metadata();
  speed->set_cabin(1);
  speed->set_value_km_h(2.5f);
  return message;
}

}  // namespace nav::hal::dako_tcms::testing
