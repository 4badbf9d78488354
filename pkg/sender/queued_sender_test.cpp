// Outputs that never hold up their caller: the queued sender with a frozen peer, and the periodic
// sender whose handler is busy at a tick.
#include "pkg/sender/queued_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/log/formatter.h"
#include "libs/log/testing/captured_log.h"
#include "pkg/sender/periodic_sender.h"

namespace nav::sender {
namespace {

using namespace std::chrono_literals;

// A sender whose peer answers only when the test lets it: every Send reports its state and then
// waits for one release.
template <typename T>
class FrozenPeer final : public Sender<T> {
 public:
  core::Error Send(const core::Context&, const T& state, core::TimePoint) override {
    (void)started->TrySend(state);
    (void)release->Recv(core::Context::Background());
    return {};
  }

  core::ChannelPtr<T> started = core::MakeChannel<T>(100);
  core::ChannelPtr<bool> release = core::MakeChannel<bool>(100);
};

// A handle whose detached copy has data of its own.
struct SharedCounter {
  std::shared_ptr<int> value = std::make_shared<int>(0);
  SharedCounter Detached() const { return SharedCounter{std::make_shared<int>(*value)}; }
};

TEST(QueuedSenderTest, AFrozenPeerDropsWhatDoesNotFitCountedAndLoggedOncePerOutage) {
  structlog::testing::CapturedLog log;
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  auto peer = std::make_shared<FrozenPeer<int>>();
  auto sender = QueuedSender<int>::New(ctx, "AMQP Probe", peer, 2);
  const core::TimePoint now = core::SystemClock().Now();

  EXPECT_FALSE(sender->Send(log.Context(), 1, now));
  ASSERT_EQ(peer->started->RecvFor(core::Context::Background(), 5s), 1);  // the peer now holds the task
  EXPECT_FALSE(sender->Send(log.Context(), 2, now));
  EXPECT_FALSE(sender->Send(log.Context(), 3, now));
  for (int state : {4, 5, 6}) EXPECT_EQ(sender->Send(log.Context(), state, now + state * 1s), ErrDropped) << state;
  EXPECT_EQ(sender->Dropped(), 3U);
  EXPECT_EQ(metrics::prometheus::SenderDroppedTotal().Value({"AMQPProbe_Sender", "queue_full"}), 3);
  const std::string kOutageLine = "Sender queue was full: dropped states until its peer caught up";
  EXPECT_TRUE(log.Find(kOutageLine).empty()) << "the outage is written when it ends, once";

  for (int i = 0; i < 3; ++i) peer->release->TrySend(true);
  EXPECT_EQ(peer->started->RecvFor(core::Context::Background(), 5s), 2) << "the queued states keep their order";
  EXPECT_EQ(peer->started->RecvFor(core::Context::Background(), 5s), 3);
  EXPECT_FALSE(sender->Send(log.Context(), 7, now));
  auto outage = log.Find(kOutageLine, "warning");
  ASSERT_EQ(outage.size(), 1U) << "once per outage, not once per state";
  EXPECT_EQ(outage[0]["sender"], "AMQP Probe");
  EXPECT_EQ(outage[0]["dropped"], 3);
  EXPECT_EQ(outage[0]["first_drop"], structlog::FormatTimestamp(now + 4s));
  EXPECT_EQ(outage[0]["last_drop"], structlog::FormatTimestamp(now + 6s));
  EXPECT_EQ(peer->started->RecvFor(core::Context::Background(), 5s), 7);
  EXPECT_FALSE(sender->Send(log.Context(), 8, now)) << "room again";
  EXPECT_EQ(log.Find(kOutageLine).size(), 1U) << "no outage, no line";

  peer->release->TrySend(true);
  peer->release->TrySend(true);
  cancel();
  sender->Wait();
}

TEST(QueuedSenderTest, AnOutageThatLastsUntilTheEndIsWrittenWhenTheTaskEnds) {
  structlog::testing::CapturedLog log;
  auto [ctx, cancel] = core::WithCancel(log.Context());
  auto peer = std::make_shared<FrozenPeer<int>>();
  auto sender = QueuedSender<int>::New(ctx, "AMQP Frozen", peer, 1);
  const core::TimePoint now = core::SystemClock().Now();
  EXPECT_FALSE(sender->Send(log.Context(), 1, now));
  ASSERT_EQ(peer->started->RecvFor(core::Context::Background(), 5s), 1);
  EXPECT_FALSE(sender->Send(log.Context(), 2, now));
  EXPECT_EQ(sender->Send(log.Context(), 3, now), ErrDropped);

  peer->release->TrySend(true);
  peer->release->TrySend(true);
  cancel();
  sender->Wait();
  auto outage = log.Find("Sender queue was full: dropped states until its peer caught up", "warning");
  ASSERT_EQ(outage.size(), 1U);
  EXPECT_EQ(outage[0]["sender"], "AMQP Frozen");
  EXPECT_EQ(outage[0]["dropped"], 1);
}

TEST(QueuedSenderTest, AQueuedHandleNoLongerChangesWithTheCaller) {
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  auto peer = std::make_shared<FrozenPeer<SharedCounter>>();
  auto sender = QueuedSender<SharedCounter>::New(ctx, "Detach Probe", peer, 4);
  SharedCounter state;
  *state.value = 1;
  EXPECT_FALSE(sender->Send(core::Context::Background(), state, core::SystemClock().Now()));
  *state.value = 2;  // the caller goes on with its state
  auto sent = peer->started->RecvFor(core::Context::Background(), 5s);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent->value, 1);
  peer->release->TrySend(true);
  cancel();
  sender->Wait();
}

TEST(PeriodicSenderTest, ABusyTickDoesNotHoldUpSend) {
  auto clock = std::make_shared<core::FakeClock>();
  auto started = core::MakeChannel<int>(100);
  auto release = core::MakeChannel<bool>(100);
  static const circuitbreaker::Options kSlowOptions = circuitbreaker::DefaultOptions();
  auto handler = *NewHandler<SharedCounter>(
      "slow", &kSlowOptions, [started, release](const core::Context&, const SharedCounter& state, core::TimePoint) {
        (void)started->TrySend(*state.value);
        (void)release->Recv(core::Context::Background());
        return core::Error();
      }, *clock);
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  PeriodicOptions options{1s, false};
  std::vector<std::shared_ptr<Handler<SharedCounter>>> handlers;
  handlers.push_back(handler);
  auto sender = *NewPeriodicSender<SharedCounter>(ctx, &options, std::move(handlers), *clock);

  SharedCounter state;
  *state.value = 1;
  EXPECT_FALSE(sender->Send(core::Context::Background(), state, clock->Now()));
  clock->Advance(1s);
  ASSERT_EQ(started->RecvFor(core::Context::Background(), 5s), 1);  // the tick's handler is busy
  *state.value = 2;
  EXPECT_FALSE(sender->Send(core::Context::Background(), state, clock->Now())) << "returns while the tick is busy";
  release->TrySend(true);
  clock->Advance(1s);
  EXPECT_EQ(started->RecvFor(core::Context::Background(), 5s), 2) << "the handle is read as it is at the tick";
  release->TrySend(true);
  cancel();
  sender->Wait();
}

}  // namespace
}  // namespace nav::sender
