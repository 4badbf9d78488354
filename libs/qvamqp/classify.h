// Which failures mean that the connection is dead, and which count as timeouts.
#pragma once

#include <string>

#include "libs/core/error.h"

namespace qvamqp {

struct Classification {
  enum class Action { kNone, kMarkClosed, kCountTimeout };
  Action action = Action::kNone;
  std::string reason;  // for kMarkClosed: the words of the log line
};

// The first matching rule decides: a duplicate link name, a broken pipe, the end of the stream,
// a TLS record failure and an AMQP error condition from the broker mark the connection closed;
// an expired time limit counts a timeout; anything else changes nothing.
Classification Classify(const core::Error& err);

}  // namespace qvamqp
