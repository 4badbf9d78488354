// The queues between the service's tasks: bounded FIFOs of envelopes. A null queue is absent.
#pragma once

#include <cstddef>
#include <vector>

#include "internal/model/doorslocked/measurement.h"
#include "internal/model/gnss/measurement.h"
#include "internal/model/nearstop/measurement.h"
#include "internal/model/speed/measurement.h"
#include "internal/streams/gnss/antenna_state.h"
#include "libs/core/channel.h"
#include "pkg/tracing/envelope.h"

namespace nav::service {

using DoorsLockedEnvelope = tracing::Envelope<std::vector<model::doorslocked::Measurement>>;
using NearStopEnvelope = tracing::Envelope<model::nearstop::Measurement>;
using SpeedEnvelope = tracing::Envelope<model::speed::Measurement>;
using GNSSMeasurementEnvelope = tracing::Envelope<model::gnss::Measurement>;
using AntennaStateEnvelope = tracing::Envelope<streams::gnss::AntennaState>;

using DoorsLockedQueue = core::ChannelPtr<DoorsLockedEnvelope>;
using NearStopQueue = core::ChannelPtr<NearStopEnvelope>;
using SpeedQueue = core::ChannelPtr<SpeedEnvelope>;
using GNSSMeasurementQueue = core::ChannelPtr<GNSSMeasurementEnvelope>;
using AntennaStateQueue = core::ChannelPtr<AntennaStateEnvelope>;

inline constexpr size_t stateDeterminationBufferSize = 100;  // doors-locked and near-stop queues
inline constexpr size_t speedBufferSize = 20;                // speed queues
inline constexpr size_t gnssBufferSize = 20;                 // CCU queue and antenna-state queues

}  // namespace nav::service
