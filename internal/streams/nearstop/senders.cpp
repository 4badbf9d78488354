#include "internal/streams/nearstop/senders.h"

#include "pkg/amqp/destination.h"
#include "pkg/it/statedetermination/sender.h"
#include "pkg/sender/amqp.h"

namespace nav::streams::nearstop {

core::Result<std::shared_ptr<sender::Sender<State>>> getRESTSender(
    const configutil::configs::ConnectionConfig& config, const std::shared_ptr<itclient::HTTPClient>& client,
    core::Clock& clock) {
  return it::statedetermination::NewSender<State>("Nearstop", &config, client, clock);
}

core::Result<std::vector<std::shared_ptr<sender::Sender<State>>>> getAMQPSenders(
    const core::Context& ctx, const configutil::configs::ConnectionConfig& config,
    const std::shared_ptr<qvamqp::Connection>& connection, uint32_t rsu, core::Clock& clock) {
  sender::AMQPPeriodicStateSenderOptions options;
  options.SenderConfig = &config;
  options.TTL = amqpTTL;
  options.Interval = config.Interval;
  auto event = sender::NewAMQPStateSender<State>("Nearstop", {{amqp::kNearStopSubject, {amqp::kNearStopTopic}}},
                                                 &options, connection, clock);
  if (!event.ok()) return event.error();
  auto periodic = sender::NewAMQPPeriodicStateSender<State>(
      ctx, "Nearstop", {amqp::destinationWithRSUNumber(rsu, amqp::kNearStopFullSubject, amqp::kNearStopFullTopic)},
      &options, connection, clock);
  if (!periodic.ok()) return periodic.error();
  return std::vector<std::shared_ptr<sender::Sender<State>>>{*event, *periodic};
}

}  // namespace nav::streams::nearstop
