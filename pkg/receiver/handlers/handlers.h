// Handlers that receivers chain: decode a protobuf message from an AMQP JSON body, wrap values into
// traced envelopes, and deliver values into a flow's queue.
#pragma once

#include <string>

#include "libs/core/channel.h"
#include "pkg/logging/logging.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/receiver/handler.h"
#include "pkg/tracing/envelope.h"

namespace nav::receiver::handlers {

// "message is nil"
extern const core::Error ErrNilMessage;
// "message subject is empty or nil"
extern const core::Error ErrNoSubject;
// "channel is nil"
extern const core::Error ErrNilChannel;

// Decodes messages of the protobuf type T and hands them to `next` (when there is one). With a
// subject, messages with another subject are skipped without an error.
template <typename T>
HandlerPtr<MessagePtr> UnmarshalProto(const std::string& subject, HandlerPtr<T> next) {
  return NewHandlerFunc<MessagePtr>([subject, next](const core::Context& ctx, const MessagePtr& message) -> HandleResult {
    if (!message) return {ctx, ErrNilMessage};
    core::Context current = ctx;
    if (!subject.empty()) {
      current = logging::ContextWithLogger(ctx, logging::ContextLogger(ctx).With("subject", subject));
      if (message->subject().empty()) return {current, ErrNoSubject};
      if (message->subject() != subject) return {current, {}};
    }
    auto decoded = proto_helper::DecodeAMQPJSONToProto<T>(*message);
    if (!decoded.ok()) return {current, decoded.error()};
    if (!next) return {current, {}};
    return next->Handle(current, *decoded);
  });
}

// Wraps each value into an envelope carrying the trace context of the context, for `next`.
template <typename T>
HandlerPtr<T> Enveloper(HandlerPtr<tracing::Envelope<T>> next) {
  return NewHandlerFunc<T>([next](const core::Context& ctx, const T& value) -> HandleResult {
    if (!next) return {ctx, {}};
    return next->Handle(ctx, tracing::NewEnvelope(ctx, value));
  });
}

// Puts each value into `queue`, waiting while it is full (a cancelled context or a closed queue
// ends the wait with an error).
template <typename T>
HandlerPtr<T> ToChannel(core::ChannelPtr<T> queue) {
  return NewHandlerFunc<T>([queue](const core::Context& ctx, const T& value) -> HandleResult {
    if (!queue) return {ctx, ErrNilChannel};
    return {ctx, queue->Send(ctx, value)};
  });
}

}  // namespace nav::receiver::handlers
