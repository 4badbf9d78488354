#include "internal/streams/doorslocked/senders.h"

#include "pkg/amqp/destination.h"
#include "pkg/it/statedetermination/sender.h"
#include "pkg/sender/amqp.h"

namespace nav::streams::doorslocked {

core::Result<std::shared_ptr<sender::Sender<State>>> getRESTSender(
    const configutil::configs::ConnectionConfig& config, const std::shared_ptr<itclient::HTTPClient>& client,
    core::Clock& clock) {
  return it::statedetermination::NewSender<State>("Doorslocked", &config, client, clock);
}

core::Result<std::vector<std::shared_ptr<sender::Sender<State>>>> getAMQPSenders(
    const core::Context& ctx, const configutil::configs::ConnectionConfig& config,
    const std::shared_ptr<qvamqp::Connection>& connection, uint32_t rsu, core::Clock& clock) {
  const amqp::AMQPDestination to_shore =
      amqp::destinationWithRSUNumber(rsu, amqp::kDoorsLockedFullSubject, amqp::kDoorsLockedFullTopic);
  sender::AMQPPeriodicStateSenderOptions options;
  options.SenderConfig = &config;
  options.TTL = amqpTTL;
  options.Interval = config.Interval;
  auto event = sender::NewAMQPStateSender<State>(
      "Doorslocked", {{amqp::kDoorsLockedSubject, {amqp::kDoorsLockedTopic}}, to_shore}, &options, connection, clock);
  if (!event.ok()) return event.error();
  auto periodic = sender::NewAMQPPeriodicStateSender<State>(ctx, "Doorslocked", {to_shore}, &options, connection, clock);
  if (!periodic.ok()) return periodic.error();
  return std::vector<std::shared_ptr<sender::Sender<State>>>{*event, *periodic};
}

}  // namespace nav::streams::doorslocked
