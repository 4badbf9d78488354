// The queue of best reliable antenna states from the GNSS flow to the flows and endpoints that need
// a position: bounded, each state a copy in an envelope with the flow's trace context. A null queue
// is absent.
#pragma once

#include "internal/streams/gnss/antenna_state.h"
#include "libs/core/channel.h"
#include "pkg/tracing/envelope.h"

namespace nav::streams::gnss {

using AntennaStateEnvelope = tracing::Envelope<AntennaState>;
using AntennaStateQueue = core::ChannelPtr<AntennaStateEnvelope>;

}  // namespace nav::streams::gnss
