// The GNSS flow: the task that turns the measurements of both antennas into the GNSS state and
// publishes it: at once over AMQP (basic message on board, full message to shore) and every interval
// to the IT endpoint (one document per antenna). It hands the best reliable antenna state to the
// flows that need a position, and keeps the latest near-stop measurement for the heading checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/config/config.h"
#include "internal/model/gnss/measurement.h"
#include "internal/model/nearstop/measurement.h"
#include "internal/streams/gnss/antenna_state.h"
#include "internal/streams/gnss/state.h"
#include "libs/core/channel.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/qvamqp/connection.h"
#include "pkg/itclient/http_client.h"
#include "pkg/sender/periodic_sender.h"
#include "pkg/sender/sender.h"
#include "pkg/tracing/envelope.h"

namespace nav::streams::gnss {

using MeasurementQueue = core::ChannelPtr<tracing::Envelope<model::gnss::Measurement>>;
using NearStopQueue = core::ChannelPtr<tracing::Envelope<model::nearstop::Measurement>>;
using AntennaStateQueue = core::ChannelPtr<tracing::Envelope<AntennaState>>;

// The time to live of the GNSS AMQP messages.
inline constexpr core::Duration amqpTTL = std::chrono::seconds(30);
// The IT endpoint path of the GNSS documents.
inline constexpr char itGNSSPath[] = "/v1/gnssdata";

struct FlowOptions {
  core::Clock* clock = &core::SystemClock();  // the senders' and the metering clock
};

// Runs until `ctx` is cancelled (at once when the stream is disabled). `antenna_states` and
// `connection` may be null; `config` and the queues `ccu` and `nearstop` may not.
void GNSSFlow(const core::Context& ctx, const config::ValidatingStreamConfig& config,
              const std::string& masterdata_dir, const MeasurementQueue& ccu, const NearStopQueue& nearstop,
              const AntennaStateQueue& antenna_states, const std::shared_ptr<itclient::HTTPClient>& client,
              const std::shared_ptr<qvamqp::Connection>& connection, const FlowOptions& options = {});

// The "GNSS" sender: each state at once to the on-board and the to-shore topic (with `rsu`).
core::Result<std::shared_ptr<sender::Sender<State>>> getAMQPSender(
    const configutil::configs::ConnectionConfig& config, const std::shared_ptr<qvamqp::Connection>& connection,
    uint32_t rsu, core::Clock& clock = core::SystemClock());

// The "IT GNSS" sender: the latest state's documents every `interval` of `config`, from the first
// Send until `ctx` is cancelled.
core::Result<std::shared_ptr<sender::Sender<State>>> getITRESTSender(
    const core::Context& ctx, const std::shared_ptr<itclient::HTTPClient>& client,
    const configutil::configs::ConnectionConfig& config, core::Clock& clock = core::SystemClock());

}  // namespace nav::streams::gnss
