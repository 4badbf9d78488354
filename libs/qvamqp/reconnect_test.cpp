#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "libs/qvamqp/connection.h"
#include "libs/qvamqp/start_task_testing.h"
#include "libs/log/testing/captured_log.h"

namespace qvamqp {
namespace {

using namespace std::chrono_literals;

// A loopback port that is bound but not listening: every dial is refused at once.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::string URL() const { return "amqp://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_;
};

// Waits until the reconnection task sleeps on the fake clock.
bool WaitForSleeper(core::FakeClock& clock) {
  for (int i = 0; i < 5000 && clock.Sleepers() == 0; ++i) std::this_thread::sleep_for(1ms);
  return clock.Sleepers() == 1;
}

class AMQPReconnectTest : public ::testing::Test {
 protected:
  std::shared_ptr<Connection> Open() {
    Config config;
    config.Url = port_.URL();
    config.Authentication = "ANONYMOUS";
    auto connection = NewAMQPConnection(ctx_, tasks_, config, testing::StartTask, clock_);
    EXPECT_TRUE(connection.ok());
    return connection.ok() ? *connection : nullptr;
  }
  void TearDown() override {
    cancel_();
    EXPECT_TRUE(tasks_.WaitFor(10s));
  }

  RefusingPort port_;
  structlog::testing::CapturedLog log_;
  core::FakeClock clock_;
  core::TaskGroup tasks_;
  core::Context ctx_;
  core::CancelFunc cancel_;

 public:
  AMQPReconnectTest() { std::tie(ctx_, cancel_) = core::WithCancel(log_.Context()); }
};

TEST_F(AMQPReconnectTest, BacksOffWhileTheBrokerStaysAway) {
  auto connection = Open();
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->IsOperational().Is(ErrNoConnection));
  EXPECT_EQ(connection->Sessions(), 0U) << "no session was ever established";
  EXPECT_TRUE(connection->Send(ctx_, "link", "pubsub/a", proton::message()).Is(ErrNoConnection));
  ASSERT_EQ(log_.Find("failed to connect to AMQP endpoint").size(), 1U);

  // Each wait is followed by one attempt; its failure names the next wait.
  const std::chrono::milliseconds waits[] = {500ms, 1000ms, 2000ms, 5000ms, 5000ms};
  for (size_t i = 0; i < std::size(waits); ++i) {
    ASSERT_TRUE(WaitForSleeper(clock_)) << i;
    clock_.Advance(waits[i] - 1ms);
    EXPECT_EQ(clock_.Sleepers(), 1U) << "woke early at wait " << i;
    clock_.Advance(1ms);
    auto next = i + 1 < std::size(waits) ? waits[i + 1] : 5000ms;
    ASSERT_TRUE(log_.WaitFor(fmt::format("failed to connect to AMQP endpoint retrying in {}ms", next.count()),
                             next == 5000ms ? i - 1 : 1))
        << i;
  }
  EXPECT_EQ(log_.Find("reconnecting to amqp server").size(), std::size(waits));

  // Observers see the attempts, and the endpoint without any credential.
  ConnectionStatus status = connection->Status();
  EXPECT_EQ(StateName(status.state), "disconnected");
  EXPECT_EQ(status.endpoint, port_.URL());
  EXPECT_EQ(status.reconnects, 0U);
  EXPECT_EQ(status.failed_attempts, std::size(waits));
}

TEST_F(AMQPReconnectTest, CloseEndsTheTaskAtItsNextWakeUp) {
  auto connection = Open();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(WaitForSleeper(clock_));
  connection->Close();
  EXPECT_TRUE(connection->IsOperational().Is(ErrDestroyed));
  EXPECT_EQ(StateName(connection->Status().state), "closed");
  EXPECT_TRUE(connection->Send(ctx_, "link", "pubsub/a", proton::message()).Is(ErrDestroyed));
  EXPECT_TRUE(connection->Receive(ctx_, "link", "pubsub/a").error().Is(ErrDestroyed));
  EXPECT_EQ(tasks_.Count(), 1);
  clock_.Advance(500ms);
  EXPECT_TRUE(tasks_.WaitFor(10s));
  EXPECT_EQ(log_.Find("closing amqp reconnection loop - instance destroyed").size(), 1U);
}

TEST_F(AMQPReconnectTest, CancellationEndsTheTask) {
  auto connection = Open();
  ASSERT_TRUE(connection);
  cancel_();
  EXPECT_TRUE(tasks_.WaitFor(10s));
  EXPECT_EQ(log_.Find("closing amqp reconnection loop").size(), 1U);
}

}  // namespace
}  // namespace qvamqp
