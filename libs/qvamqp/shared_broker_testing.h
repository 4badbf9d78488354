// Test helper: the AMQP 1.0 intermediary that scripts/test-peers starts for a whole test run, named
// by NAV_TEST_AMQP_URL, with anonymous login. Tests and benchmarks that need it skip without it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "libs/core/result.h"
#include "libs/qvamqp/connection.h"

namespace qvamqp::testing {

// NAV_TEST_AMQP_URL, or "" when it is not set.
inline std::string SharedBrokerURL() {
  const char* url = std::getenv("NAV_TEST_AMQP_URL");
  return url ? url : "";
}

// A connection to the shared intermediary, its tasks started by `start`; `receive_timeout` limits
// each receive (none when zero).
inline core::Result<std::shared_ptr<Connection>> ConnectSharedBroker(const core::Context& ctx, core::TaskGroup& tasks,
                                                                     const TaskStarter& start,
                                                                     core::Duration receive_timeout = {}) {
  Config config;
  config.Url = SharedBrokerURL();
  config.Authentication = "ANONYMOUS";
  config.ReceiveTimeout = receive_timeout;
  return NewAMQPConnection(ctx, tasks, config, start);
}

}  // namespace qvamqp::testing
