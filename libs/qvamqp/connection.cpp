/*
 * Defines the error identities and the defaults that implementations of Connection inherit: a
 * status worked out from IsOperational alone, and a plain receive that delegates to the virtual
 * ReceiveWithOptsCtx and hands on the message without its context.
 */
#include "libs/qvamqp/connection.h"

namespace qvamqp {

const core::Error ErrSend = core::New("failed to send amqp message on address");
const core::Error ErrReceive = core::New("failed to receive amqp message on address");
const core::Error ErrReceiverNotFound = core::New("receiver not found");
const core::Error ErrNotAccepted = core::New("message not accepted");
const core::Error ErrNoConnection = core::New("no connection established with AMQP server");
const core::Error ErrDestroyed = core::New("amqp connection instance destroyed");

std::string_view StateName(ConnectionStatus::State state) {
  switch (state) {
    case ConnectionStatus::State::kConnected:
      return "connected";
    case ConnectionStatus::State::kDisconnected:
      return "disconnected";
    case ConnectionStatus::State::kClosed:
      return "closed";
  }
  // Reached only by a value outside the enumeration, which reads as not connected.
  return "disconnected";
}

ConnectionStatus Connection::Status() const {
  ConnectionStatus status;
  // Asked once, so the state rests on a single answer even if the connection drops meanwhile. An
  // error other than ErrDestroyed counts as disconnected.
  const core::Error err = IsOperational();
  status.state = !err                     ? ConnectionStatus::State::kConnected
                 : err.Is(ErrDestroyed) ? ConnectionStatus::State::kClosed
                                        : ConnectionStatus::State::kDisconnected;
  return status;
}

core::Result<Message> Connection::ReceiveWithOpts(const core::Context& ctx, const std::string& link_name,
                                                  const std::string& address,
                                                  const std::optional<ReceiverOptions>& options) {
  auto received = ReceiveWithOptsCtx(ctx, link_name, address, options);
  if (!received.ok()) return received.error();
  return std::move(received->message);
}

}  // namespace qvamqp
