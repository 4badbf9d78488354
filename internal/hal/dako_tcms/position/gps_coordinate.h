// An angle in decimal degrees as the TCMS reads it: whole degrees (carrying the sign), minutes,
// seconds and hundredths of a second.
//
// The parts are computed in 64-bit floating point in a fixed order: the minutes from the fraction
// of the degree, the seconds from what the minutes leave, the hundredths rounded half away from
// zero. Rounding can leave that remainder a hair below zero (it is taken as zero) and can round the
// hundredths up to 100, so a full part is carried into the next (hundredths into seconds, seconds
// into minutes, minutes into degrees): every field stays in its range and the parts still add up to
// the angle. 52.37 is 52° 22′ 12″ 0.
#pragma once

#include "libs/core/error.h"
#include "libs/core/result.h"
#include "navigation/train/tcms_kavo_interface/position_info.pb.h"

namespace nav::hal::dako_tcms::position {

// Wrapped by the failures of NewGPSCoordinate.
extern const core::Error ErrNotExpressible;  // "angle cannot be expressed in degrees, minutes and seconds"

// Fails with ErrNotExpressible for an angle that is not a finite number, whose degrees do not fit
// the signed 32-bit field, or that lies between −1 and 0 degrees once rounded: only the degrees
// carry the sign, and −0 degrees reads as 0, so −0.5 would come out as +0° 30′ (the wrong side of
// the equator or the meridian).
core::Result<qel::navigation::train::tcms_kavo_interface::GPSCoordinate> NewGPSCoordinate(double degrees);

}  // namespace nav::hal::dako_tcms::position
