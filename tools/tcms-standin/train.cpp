#include "tools/tcms-standin/train.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "pkg/datetimeutil/rfc3339_time.h"
#include "pkg/proto_helper/timestamp.h"

namespace nav::tools::tcms_standin {

namespace {

// Below this speed the TCMS lets the doors be released.
constexpr double kDoorReleaseSpeedKmh = 5;

}  // namespace

core::Result<Train> TrainFromTruth(std::string_view line) {
  const auto fix = nlohmann::json::parse(line, nullptr, false);
  if (!fix.is_object() || !fix.contains("time") || !fix["time"].is_string() || !fix.contains("speed") ||
      !fix["speed"].is_number()) {
    return core::New("not a truth line with \"time\" and \"speed\"");
  }
  auto time = datetimeutil::ParseRFC339Time(fix["time"].get<std::string>());
  if (!time.ok()) return core::Errorf("truth line: {}", time.error());
  const double speed = fix["speed"].get<double>();
  if (!std::isfinite(speed) || speed < 0) return core::Errorf("truth line: speed {} is no speed", speed);
  return Train{*time, speed, speed == 0, speed < kDoorReleaseSpeedKmh};
}

ulp_rtm_dako_interface::RollingStockInformation ToRollingStockInformation(const Train& train, int cabins) {
  ulp_rtm_dako_interface::RollingStockInformation message;
  qel::common::Metadata measured;
  *measured.mutable_time_of_measurement() = proto_helper::ToTimestamp(train.time);

  auto* doors = message.mutable_doors();
  *doors->mutable_metadata() = measured;
  doors->set_door_left_unlocked(train.doors_released);
  doors->set_door_right_unlocked(train.doors_released);

  auto* near_stop = message.mutable_near_stop();
  *near_stop->mutable_metadata() = measured;
  near_stop->set_velocity_threshold_door_less_than_5_kmph(train.near_stop);

  for (int cabin = 1; cabin <= cabins; ++cabin) {
    auto* speed = message.add_speeds();
    *speed->mutable_metadata() = measured;
    speed->set_cabin(static_cast<uint32_t>(cabin));
    speed->set_value_km_h(static_cast<float>(train.speed_kmh));
  }
  return message;
}

}  // namespace nav::tools::tcms_standin
