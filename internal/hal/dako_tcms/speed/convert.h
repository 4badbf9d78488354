// The speed conversion of the TCMS intake: of the per-cabin speeds of one rolling-stock information
// message, one becomes the speed measurement that the speed and near-stop flows take as the TCMS
// speed.
//
// The choice: an entry is valid when its metadata has a time of measurement the clock can hold and
// no errors, and its value is a finite number (protobuf JSON accepts "NaN" and "Infinity"). Of the
// valid entries the one with the latest time of measurement wins; at equal times the lower cabin
// number. The measurement carries that entry's time and value in km/h with the source
// model::speed::SourceSpeedometer (a cabin speedometer read by the TCMS).
#pragma once

#include "dako/structs/rollingstock_information.pb.h"
#include "internal/model/speed/measurement.h"
#include "libs/core/error.h"
#include "libs/core/result.h"

namespace nav::hal::dako_tcms::speed {

extern const core::Error ErrNoSpeeds;      // "no speeds present"
extern const core::Error ErrNoValidSpeed;  // "no valid speed present"

// The measurement of the chosen entry. Fails with ErrNoSpeeds when the message lists no speeds, and
// with ErrNoValidSpeed joined with each entry's reason ("cabin 2: errors in metadata") when none is
// valid.
core::Result<model::speed::Measurement> Convert(const ulp_rtm_dako_interface::RollingStockInformation& message);

}  // namespace nav::hal::dako_tcms::speed
