// The W3C trace context inside AMQP messages: the traceparent travels as the correlation-id, every
// other entry of the process-wide propagator (tracestate, baggage) as a message annotation named
// "_trace_" followed by the entry's key.
#pragma once

#include <proton/message.hpp>

#include "libs/core/context.h"

namespace qvamqp::amqptrace {

inline constexpr char kAnnotationPrefix[] = "_trace_";

// Writes the trace context of `ctx` into `message`; leaves it untouched when there is none.
void Inject(const core::Context& ctx, proton::message& message);

// `ctx` with the trace context of `message`; `ctx` itself when the correlation-id is not a string.
core::Context Extract(const core::Context& ctx, const proton::message& message);

}  // namespace qvamqp::amqptrace
