// The AMQP connection of a test that reads what the service published: anonymous, with a receive
// time limit so that a message that never comes fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "libs/core/context.h"
#include "libs/core/result.h"
#include "libs/core/task.h"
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
  return qvamqp::NewAMQPConnection(ctx, tasks, config, panichelper::GoInGroup);
}

// A subscriber with its own context and tasks, for a test fixture: Open in SetUp, Close in TearDown
// once the service is gone. Used from the test's thread only.
class Subscriber {
 public:
  Subscriber();
  ~Subscriber();
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  // Connects to the intermediary at `url`; the connection's error when it cannot.
  core::Error Open(const std::string& url);
  // Closes the connection and ends its tasks; false when they did not end within 10 s. Closing an
  // unopened or closed subscriber does nothing.
  bool Close();

  // The next message on `topic` created at `since` or later, accepted; older ones (left over from
  // earlier runs on the same broker, or queued while the test waited) are accepted and passed over.
  // `link` names the receiving link.
  core::Result<qvamqp::Message> Next(const std::string& link, const std::string& topic,
                                     std::chrono::system_clock::time_point since = {});

 private:
  core::TaskGroup tasks_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  std::shared_ptr<qvamqp::Connection> connection_;
};

}  // namespace nav::testing
