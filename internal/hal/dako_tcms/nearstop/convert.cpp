#include "internal/hal/dako_tcms/nearstop/convert.h"

#include "internal/hal/dako_tcms/metadata/metadata.h"

namespace nav::hal::dako_tcms::nearstop {

const core::Error ErrNoNearStop = core::New("no nearstop present");

core::Result<model::nearstop::Measurement> Convert(const ulp_rtm_dako_interface::RollingStockInformation& message) {
  if (!message.has_near_stop()) return ErrNoNearStop;
  const auto& near_stop = message.near_stop();
  auto time = metadata::TimeOfMeasurement(near_stop.has_metadata() ? &near_stop.metadata() : nullptr);
  if (!time.ok()) return time.error();
  if (core::Error err = metadata::CheckErrors(near_stop.metadata())) return err;
  const bool present = near_stop.has_velocity_threshold_door_less_than_5_kmph();
  return model::nearstop::Measurement{
      .TimeOfMeasurement = *time,
      .Stopped = {.HasValidValue = present, .Value = present && near_stop.velocity_threshold_door_less_than_5_kmph()},
      .Validity = present,
      .Source = "TCMS"};
}

}  // namespace nav::hal::dako_tcms::nearstop
