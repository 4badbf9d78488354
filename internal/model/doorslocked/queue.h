// The queue of doors-locked readings from their inputs to the doors-locked flow: bounded, each
// element the list of readings of one input event in an envelope with its producer's trace
// context. A null queue is absent.
#pragma once

#include <vector>

#include "internal/model/doorslocked/measurement.h"
#include "libs/core/channel.h"
#include "pkg/tracing/envelope.h"

namespace nav::model::doorslocked {

using MeasurementsEnvelope = tracing::Envelope<std::vector<Measurement>>;
using MeasurementsQueue = core::ChannelPtr<MeasurementsEnvelope>;

}  // namespace nav::model::doorslocked
