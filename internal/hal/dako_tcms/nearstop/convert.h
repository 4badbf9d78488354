// The near-stop conversion of the TCMS intake: the TCMS's judgement that the train is below the
// door-release speed becomes one near-stop measurement with the source "TCMS".
#pragma once

#include "dako/structs/rollingstock_information.pb.h"
#include "internal/model/nearstop/measurement.h"
#include "libs/core/error.h"
#include "libs/core/result.h"

namespace nav::hal::dako_tcms::nearstop {

extern const core::Error ErrNoNearStop;  // "no nearstop present"

// One measurement timed by the near-stop time of measurement; without the threshold field it has
// no valid value and is not valid. Fails without the near-stop part (ErrNoNearStop), without its
// metadata or a usable time of measurement, and when the TCMS lists errors for it
// (metadata::ErrMetadataErrors).
core::Result<model::nearstop::Measurement> Convert(const ulp_rtm_dako_interface::RollingStockInformation& message);

}  // namespace nav::hal::dako_tcms::nearstop
