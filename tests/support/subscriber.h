// The AMQP connection of a test that reads what the service published: anonymous, with a receive
// time limit so that a message that never comes fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "libs/qvamqp/connection.h"
#include "pkg/panichelper/panichelper.h"

namespace nav::testing {

inline core::Result<std::shared_ptr<qvamqp::Connection>> OpenSubscriber(const core::Context& ctx,
                                                                       core::TaskGroup& tasks,
                                                                       const std::string& url) {
  qvamqp::Config config;
  config.Url = url;
  config.Authentication = "ANONYMOUS";
  config.ReceiveTimeout = std::chrono::seconds(5);
  return qvamqp::NewAMQPConnection(ctx, tasks, config, panichelper::Go);
}

}  // namespace nav::testing
