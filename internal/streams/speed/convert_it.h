// The IT document of a TCMS speed measurement.
#pragma once

#include <string>

#include "internal/model/speed/measurement.h"
#include "libs/core/clock.h"
#include "pkg/it/speedoverground/message.h"

namespace nav::streams::speed {

// The document for the RSU of number text `rsu`: the speed with one decimal, the source "TCMS"
// whatever the measurement's source, and `now` as both the time of generation and of measurement
// (the endpoint takes the moment of sending; the measurement's own time is not sent).
it::speedoverground::Message convertToIT(const model::speed::Measurement& measurement, const std::string& rsu,
                                         core::TimePoint now);

}  // namespace nav::streams::speed
