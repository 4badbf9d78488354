// The queue of GNSS measurements from the antenna tasks to the GNSS flow: bounded, each
// measurement in an envelope with its producer's trace context. A null queue is absent.
#pragma once

#include "internal/model/gnss/measurement.h"
#include "libs/core/channel.h"
#include "pkg/tracing/envelope.h"

namespace nav::model::gnss {

using MeasurementEnvelope = tracing::Envelope<Measurement>;
using MeasurementQueue = core::ChannelPtr<MeasurementEnvelope>;

}  // namespace nav::model::gnss
