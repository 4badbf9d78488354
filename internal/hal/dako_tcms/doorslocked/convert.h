// The doors-locked conversion of the TCMS intake: the door states of one rolling-stock information
// message become one measurement per door side, left first, with the source "TCMS".
#pragma once

#include <vector>

#include "dako/structs/rollingstock_information.pb.h"
#include "internal/model/doorslocked/measurement.h"
#include "libs/core/error.h"
#include "libs/core/result.h"

namespace nav::hal::dako_tcms::doorslocked {

extern const core::Error ErrNoDoorStates;  // "no door states present"

// Exactly two measurements, DoorLeft then DoorRight, timed by the doors' time of measurement. A
// side whose "unlocked" field is absent has no valid lock value and is not valid. Errors that the
// TCMS lists in the doors' metadata are tolerated. Fails without doors (ErrNoDoorStates), without
// their metadata or without a usable time of measurement.
core::Result<std::vector<model::doorslocked::Measurement>> Convert(
    const ulp_rtm_dako_interface::RollingStockInformation& message);

}  // namespace nav::hal::dako_tcms::doorslocked
