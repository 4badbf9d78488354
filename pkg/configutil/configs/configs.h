// The configuration blocks shared by every connection and stream.
#pragma once

#include <string>

#include "libs/core/duration.h"
#include "pkg/circuitbreaker/options.h"

namespace nav::configutil::configs {

struct EnabledConfig {
  bool Enabled = false;

  friend bool operator==(const EnabledConfig&, const EnabledConfig&) = default;
};

// One outgoing or incoming connection.
struct ConnectionConfig {
  bool Enabled = false;
  core::Duration Interval{};
  core::Duration Timeout{};
  std::string Address;
  circuitbreaker::Options CircuitBreaker;

  friend bool operator==(const ConnectionConfig&, const ConnectionConfig&) = default;
};

// The two ways a stream publishes.
struct MultiConnectionConfig {
  ConnectionConfig AMQP;
  ConnectionConfig REST;

  friend bool operator==(const MultiConnectionConfig&, const MultiConnectionConfig&) = default;
};

// A stream: its publishing connections at the same level, and whether it runs at all.
struct StreamConfig : MultiConnectionConfig {
  bool Enabled = false;

  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

}  // namespace nav::configutil::configs
