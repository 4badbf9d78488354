#include "internal/streams/doorslocked/senders.h"

namespace nav::streams::doorslocked {

stateflow::Outputs Outputs(uint32_t rsu) {
  const amqp::AMQPDestination to_shore =
      amqp::destinationWithRSUNumber(rsu, amqp::kDoorsLockedFullSubject, amqp::kDoorsLockedFullTopic);
  return {"Doorslocked", {{amqp::kDoorsLockedSubject, {amqp::kDoorsLockedTopic}}, to_shore}, {to_shore}};
}

}  // namespace nav::streams::doorslocked
