// The queue of near-stop measurements from their inputs to the flows that read them: bounded, each
// measurement in an envelope with its producer's trace context. A null queue is absent.
#pragma once

#include "internal/model/nearstop/measurement.h"
#include "libs/core/channel.h"
#include "pkg/tracing/envelope.h"

namespace nav::model::nearstop {

using MeasurementEnvelope = tracing::Envelope<Measurement>;
using MeasurementQueue = core::ChannelPtr<MeasurementEnvelope>;

}  // namespace nav::model::nearstop
