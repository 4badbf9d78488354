#include "internal/streams/nearstop/senders.h"

namespace nav::streams::nearstop {

stateflow::Outputs Outputs(uint32_t rsu) {
  return {"Nearstop",
          {{amqp::kNearStopSubject, {amqp::kNearStopTopic}}},
          {amqp::destinationWithRSUNumber(rsu, amqp::kNearStopFullSubject, amqp::kNearStopFullTopic)}};
}

}  // namespace nav::streams::nearstop
