// The metadata that every signal of the TCMS's rolling-stock information carries: when the signal
// was measured and which errors the TCMS found in it. The conversions of the intake check it here.
#pragma once

#include <chrono>

#include "common/common.pb.h"
#include "libs/core/error.h"
#include "libs/core/result.h"

namespace nav::hal::dako_tcms::metadata {

extern const core::Error ErrNoMetadata;           // "no metadata present"
extern const core::Error ErrNoTimeOfMeasurement;  // "no time of measurement present"
extern const core::Error ErrMetadataErrors;       // "errors in metadata"

// The time of measurement of a signal whose metadata is `metadata` (null when the signal has
// none). Fails with ErrNoMetadata, ErrNoTimeOfMeasurement, or a wrapped error for a time that lies
// outside what the system clock holds. The error list is not looked at.
core::Result<std::chrono::system_clock::time_point> TimeOfMeasurement(const qel::common::Metadata* metadata);

// ErrMetadataErrors when the TCMS listed errors for the signal, else no error.
core::Error CheckErrors(const qel::common::Metadata& metadata);

}  // namespace nav::hal::dako_tcms::metadata
