// The AMQP message as the layer hands it around: a Qpid Proton message that, when it was received
// through a connection, remembers its delivery so that AcceptMessage can settle it.
#pragma once

#include <proton/message.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace qvamqp {

// Where a received message waits for its settlement: the receiver link and the delivery on it.
struct DeliveryRef {
  uint64_t link = 0;
  uint64_t delivery = 0;
};

class Message : public proton::message {
 public:
  Message() = default;
  Message(proton::message message) : proton::message(std::move(message)) {}  // NOLINT(google-explicit-constructor)

  // Set for messages that came from Receive; empty for messages built here.
  const std::optional<DeliveryRef>& Delivery() const { return delivery_; }
  void SetDelivery(DeliveryRef ref) { delivery_ = ref; }

 private:
  std::optional<DeliveryRef> delivery_;
};

}  // namespace qvamqp
