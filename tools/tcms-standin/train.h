// What the TCMS stand-in reports of the simulated train, and the message it reports it in.
#pragma once

#include <chrono>
#include <string_view>

#include "dako/structs/rollingstock_information.pb.h"
#include "libs/core/result.h"

namespace nav::tools::tcms_standin {

// The train at one fix as a TCMS sees it.
struct Train {
  std::chrono::system_clock::time_point time;  // of the fix
  double speed_kmh = 0;
  bool doors_left_released = false;
  bool doors_right_released = false;
  bool near_stop = false;
};

// The train at one line of the CCU simulator's truth: its "time", "speed" and the stop fields
// "doorsLeftReleased", "doorsRightReleased" and "nearStop", so that the TCMS reports the same stops
// as the train's other devices. This is the one place that knows where the train comes from.
core::Result<Train> TrainFromTruth(std::string_view line);

// The rolling-stock information of `train`: doors, near stop and the speed of each of `cabins`
// cabins (numbered from 1), every part measured at the train's time, with no errors.
ulp_rtm_dako_interface::RollingStockInformation ToRollingStockInformation(const Train& train, int cabins);

}  // namespace nav::tools::tcms_standin
