/*
 * Reads messages for a test over one connection, whose context and tasks belong to the object.
 * Open must succeed before Next, and Close is final because the cancelled context is not renewed.
 */
#include "tests/support/subscriber.h"

#include <tuple>

namespace nav::testing {

Subscriber::Subscriber() { std::tie(ctx_, cancel_) = core::WithCancel(core::Context::Background()); }

Subscriber::~Subscriber() { (void)Close(); }

core::Error Subscriber::Open(const std::string& url) {
  auto connection = OpenSubscriber(ctx_, tasks_, url);
  if (!connection.ok()) return connection.error();
  connection_ = *connection;
  return {};
}

// The tasks are awaited last, after the connection is closed and their context cancelled. The
// destructor may repeat this after an explicit Close.
bool Subscriber::Close() {
  if (connection_) connection_->Close();
  connection_.reset();
  cancel_();
  return tasks_.WaitFor(std::chrono::seconds(10));
}

core::Result<qvamqp::Message> Subscriber::Next(const std::string& link, const std::string& topic,
                                               std::chrono::system_clock::time_point since) {
  if (!connection_) return core::New("the subscriber is not open");
  // Cut to whole milliseconds like the creation time: with `since` at 500.7 ms, a message stamped
  // 500 still counts.
  const auto since_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count();
  for (;;) {
    auto message = connection_->Receive(ctx_, link, topic);
    if (!message.ok()) return message;
    if (core::Error err = connection_->AcceptMessage(ctx_, link, *message)) return err;
    if (message->creation_time().milliseconds() >= since_ms) return message;
  }
}

}  // namespace nav::testing
