// The senders of a state flow, as the service builds them: the IT REST sender and the AMQP senders
// (an event sender on a significant change, and a periodic sender that publishes then and again
// every interval, repeating the state as it is at each tick).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/result.h"
#include "libs/qvamqp/connection.h"
#include "pkg/amqp/destination.h"
#include "pkg/configutil/configs/configs.h"
#include "pkg/it/statedetermination/sender.h"
#include "pkg/itclient/http_client.h"
#include "pkg/sender/amqp.h"
#include "pkg/sender/sender.h"

namespace nav::streams::stateflow {

// The time to live of the AMQP messages.
inline constexpr core::Duration amqpTTL = std::chrono::hours(24);

// Where a flow's states go.
struct Outputs {
  std::string name;                              // of the flow and its senders: "Doorslocked"
  std::vector<amqp::AMQPDestination> event;     // published at once on a significant change
  std::vector<amqp::AMQPDestination> periodic;  // published then and again every interval
};

// The options of both AMQP senders: `config`, amqpTTL and the configured interval. `config` must
// outlive the senders.
sender::AMQPPeriodicStateSenderOptions AMQPSenderOptions(const configutil::configs::ConnectionConfig& config);

// "IT StateDetermination <name>": every state to the IT endpoint. Fails as
// it::statedetermination::NewSender.
template <typename State>
core::Result<std::shared_ptr<sender::Sender<State>>> NewRESTSender(
    const Outputs& outputs, const configutil::configs::ConnectionConfig& config,
    const std::shared_ptr<itclient::HTTPClient>& client, core::Clock& clock = core::SystemClock()) {
  return it::statedetermination::NewSender<State>(outputs.name, &config, client, clock);
}

// The event sender "<name>" (`outputs.event`) and the periodic sender "<name>" (`outputs.periodic`,
// every interval of `config` after the latest Send, until `ctx` is cancelled), in that order; both
// or, with the first failure, neither.
template <typename State>
core::Result<std::vector<std::shared_ptr<sender::Sender<State>>>> NewAMQPSenders(
    const core::Context& ctx, const Outputs& outputs, const configutil::configs::ConnectionConfig& config,
    const std::shared_ptr<qvamqp::Connection>& connection, core::Clock& clock = core::SystemClock()) {
  const sender::AMQPPeriodicStateSenderOptions options = AMQPSenderOptions(config);
  auto event = sender::NewAMQPStateSender<State>(outputs.name, outputs.event, &options, connection, clock);
  if (!event.ok()) return event.error();
  auto periodic =
      sender::NewAMQPPeriodicStateSender<State>(ctx, outputs.name, outputs.periodic, &options, connection, clock);
  if (!periodic.ok()) return periodic.error();
  return std::vector<std::shared_ptr<sender::Sender<State>>>{*event, *periodic};
}

}  // namespace nav::streams::stateflow
