// The queue of speed measurements from their sources to the flows that read them: bounded, each
// measurement in an envelope with its producer's trace context. A null queue is absent.
#pragma once

#include "internal/model/speed/measurement.h"
#include "libs/core/channel.h"
#include "pkg/tracing/envelope.h"

namespace nav::model::speed {

using MeasurementEnvelope = tracing::Envelope<Measurement>;
using MeasurementQueue = core::ChannelPtr<MeasurementEnvelope>;

}  // namespace nav::model::speed
