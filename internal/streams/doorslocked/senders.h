// The doors-locked flow's senders, as the service builds them: the IT REST sender and the AMQP
// senders (the on-board and to-shore messages at once, the to-shore message again every interval).
#pragma once

#include <memory>
#include <vector>

#include "internal/streams/doorslocked/state.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/qvamqp/connection.h"
#include "pkg/configutil/configs/configs.h"
#include "pkg/itclient/http_client.h"
#include "pkg/sender/sender.h"

namespace nav::streams::doorslocked {

// The time to live of the AMQP messages.
inline constexpr core::Duration amqpTTL = std::chrono::hours(24);

// "IT StateDetermination Doorslocked": every state to the IT endpoint. Fails as
// it::statedetermination::NewSender.
core::Result<std::shared_ptr<sender::Sender<State>>> getRESTSender(
    const configutil::configs::ConnectionConfig& config, const std::shared_ptr<itclient::HTTPClient>& client,
    core::Clock& clock = core::SystemClock());

// The event sender "Doorslocked" (on-board and to-shore topic of RSU `rsu`) and the periodic
// sender "Doorslocked" (to-shore topic, every `interval` of `config` after the latest Send, until
// `ctx` is cancelled), in that order; both or, with the first failure, neither.
core::Result<std::vector<std::shared_ptr<sender::Sender<State>>>> getAMQPSenders(
    const core::Context& ctx, const configutil::configs::ConnectionConfig& config,
    const std::shared_ptr<qvamqp::Connection>& connection, uint32_t rsu, core::Clock& clock = core::SystemClock());

}  // namespace nav::streams::doorslocked
