#include <gtest/gtest.h>

#include <vector>

#include "libs/chainmonitoring/chainmonitoring.h"
#include "pkg/metrics/prometheus/prometheus.h"
#include "pkg/sender/breakers.h"
#include "pkg/sender/errors.h"
#include "pkg/sender/periodic_sender.h"
#include "pkg/sender/sender.h"

namespace nav::sender {
namespace {

using namespace std::chrono_literals;

struct Call {
  int state;
  bool has_metadata;
  bool repeated;
  core::TimePoint timestamp;
};

// A send function that records its calls on a queue and fails while `fail` is set.
struct Recorder {
  std::optional<Call> Next(std::chrono::milliseconds wait = 2s) { return calls->RecvFor(core::Context::Background(), wait); }

  core::ChannelPtr<Call> calls = core::MakeChannel<Call>(100);
  std::atomic<bool> fail = false;
};

// The send function keeps the recorder and the clock alive: a sender's tick task may outlive the
// test body that made it.
std::shared_ptr<Handler<int>> MakeHandler(const std::string& name, const std::shared_ptr<Recorder>& recorder,
                                          const std::shared_ptr<core::FakeClock>& clock) {
  static const circuitbreaker::Options kOptions = circuitbreaker::DefaultOptions();
  HandleFunction<int> function = [recorder, clock](const core::Context& ctx, const int& state, core::TimePoint timestamp) {
    auto metadata = GetMetadata(ctx);
    recorder->calls->TrySend(Call{state, metadata.ok(), metadata.ok() && metadata->IsRepeated, timestamp});
    return recorder->fail ? Mark(ErrSend, core::New("endpoint down")) : core::Error();
  };
  return *NewHandler<int>(name, &kOptions, function, *clock);
}

TEST(HandlerTest, ConstructionChecksInOrder) {
  circuitbreaker::Options options = circuitbreaker::DefaultOptions();
  HandleFunction<int> function = [](const core::Context&, const int&, core::TimePoint) { return core::Error(); };
  EXPECT_EQ(NewHandler<int>("", nullptr, nullptr).error().Text(), "name cannot be empty");
  EXPECT_EQ(NewHandler<int>("x", nullptr, nullptr).error().Text(), "circuit breaker options cannot be nil");
  EXPECT_EQ(NewHandler<int>("x", &options, nullptr).error().Text(), "send function cannot be nil");
  EXPECT_TRUE(NewHandler<int>("x", &options, function).ok());
  EXPECT_EQ(NewEventSender<int>({}).error().Text(), "handlers cannot be empty");
  PeriodicOptions zero{0s, false}, negative{-1s, false}, ten{10s, false};
  EXPECT_EQ(NewPeriodicSender<int>(core::Context::Background(), nullptr, {}).error().Text(), "options cannot be nil");
  EXPECT_EQ(NewPeriodicSender<int>(core::Context::Background(), &zero, {}).error().Text(), "interval cannot be zero");
  EXPECT_EQ(NewPeriodicSender<int>(core::Context::Background(), &negative, {}).error().Text(),
            "interval cannot be negative");
  EXPECT_EQ(NewPeriodicSender<int>(core::Context::Background(), &ten, {}).error().Text(), "handlers cannot be empty");
}

TEST(HandlerTest, NamesAndTitles) {
  EXPECT_EQ(MetricsTitle("AMQP GNSS"), "AMQPGNSS_Sender");
  EXPECT_EQ(MetricsTitle("IT SpeedOverGround"), "ITSpeedOverGround_Sender");
  EXPECT_EQ(MetricsTitle("IT StateDetermination Doorslocked"), "ITStateDeterminationDoorslocked_Sender");
  EXPECT_EQ(TracerName("AMQP GNSS"), "pkg.sender.amqp_gnss");
}

TEST(EventSenderTest, EveryHandlerIsCalledAndErrorsAreJoined) {
  auto clock = std::make_shared<core::FakeClock>();
  auto failing = std::make_shared<Recorder>(), working = std::make_shared<Recorder>();
  failing->fail = true;
  auto sender = *NewEventSender<int>({MakeHandler("first", failing, clock), nullptr, MakeHandler("second", working, clock)});
  core::Error err = sender->Send(core::Context::Background(), 7, clock->Now());
  EXPECT_TRUE(err.Is(ErrSend));
  EXPECT_EQ(err.Text(), "error while sending\nendpoint down");
  std::optional<Call> call = working->Next();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->state, 7);
  EXPECT_FALSE(call->has_metadata) << "event calls carry no repeat metadata";
}

TEST(EventSenderTest, OpenBreakerDropsStatesSilentlyUntilItsTimeout) {
  auto clock = std::make_shared<core::FakeClock>();
  auto recorder = std::make_shared<Recorder>();
  recorder->fail = true;
  auto sender = *NewEventSender<int>({MakeHandler("Breaker Probe", recorder, clock)});

  EXPECT_TRUE(sender->Send(core::Context::Background(), 1, clock->Now()));
  auto failures = [] {
    return metrics::prometheus::SenderHandledTotal().Value({"BreakerProbe_Sender", "send", "nok"}).value_or(0);
  };
  EXPECT_EQ(failures(), 1);
  clock->Advance(29s);
  EXPECT_FALSE(sender->Send(core::Context::Background(), 2, clock->Now())) << "dropped without an error";
  EXPECT_EQ(failures(), 1) << "and without a metric";
  ASSERT_TRUE(recorder->Next());
  EXPECT_FALSE(recorder->Next(0ms)) << "the dropped state never reached the send function";

  recorder->fail = false;
  clock->Advance(2s);
  EXPECT_FALSE(sender->Send(core::Context::Background(), 3, clock->Now()));
  EXPECT_EQ(recorder->Next()->state, 3);
  EXPECT_EQ(metrics::prometheus::SenderHandledTotal().Value({"BreakerProbe_Sender", "send", "ok"}), 1);
  EXPECT_NE(chainmonitoring::Rate("BreakerProbe_Sender", "send_ok"), nullptr);
}

std::optional<BreakerStatus> FindBreaker(const std::string& name) {
  for (const auto& status : HandlerBreakers()) {
    if (status.name == name) return status;
  }
  return std::nullopt;
}

TEST(HandlerBreakersTest, ListsTheBreakersOfLiveHandlersInTheirCurrentState) {
  auto clock = std::make_shared<core::FakeClock>();
  auto recorder = std::make_shared<Recorder>();
  auto handler = MakeHandler("Listed Probe", recorder, clock);
  ASSERT_TRUE(FindBreaker("Listed Probe"));
  EXPECT_EQ(FindBreaker("Listed Probe")->state, circuitbreaker::State::kClosed);

  auto sender = *NewEventSender<int>({handler});
  EXPECT_FALSE(sender->Send(core::Context::Background(), 1, clock->Now()));
  EXPECT_EQ(FindBreaker("Listed Probe")->counts.total_successes, 1u);
  recorder->fail = true;
  EXPECT_TRUE(sender->Send(core::Context::Background(), 2, clock->Now()));
  EXPECT_EQ(FindBreaker("Listed Probe")->state, circuitbreaker::State::kOpen);
  clock->Advance(31s);
  EXPECT_EQ(FindBreaker("Listed Probe")->state, circuitbreaker::State::kHalfOpen);

  sender.reset();
  handler.reset();
  EXPECT_FALSE(FindBreaker("Listed Probe")) << "a handler that is gone leaves the list";
}

// Advances the fake clock in steps and collects the calls it causes, by time offset.
struct Timeline {
  std::shared_ptr<core::FakeClock> clock = std::make_shared<core::FakeClock>();
  core::TimePoint start = clock->Now();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::chrono::seconds At(const Call& call) const {
    return std::chrono::duration_cast<std::chrono::seconds>(call.timestamp - start);
  }
  void AdvanceTo(std::chrono::seconds offset) { clock->Advance(start + offset - clock->Now()); }
  core::TimePoint Now() const { return clock->Now(); }
};

TEST(PeriodicSenderTest, ResetOnSendPublishesAtOnceAndRepeatsAfterTheLatestSend) {
  Timeline t;
  Recorder& recorder = *t.recorder;
  PeriodicOptions options{10s, true};
  auto sender = *NewPeriodicSender<int>(core::Context::Background(), &options, {MakeHandler("amqp", t.recorder, t.clock)}, *t.clock);

  struct Expected {
    int state;
    std::chrono::seconds at;
    bool repeated;
  };
  EXPECT_FALSE(sender->Send(core::Context::Background(), 1, t.Now()));
  std::vector<Expected> expected = {{1, 0s, false}};
  t.AdvanceTo(10s);
  expected.push_back({1, 10s, true});
  std::vector<Call> calls;
  for (size_t i = 0; i < 2; ++i) calls.push_back(*recorder.Next());
  t.AdvanceTo(15s);
  EXPECT_FALSE(sender->Send(core::Context::Background(), 2, t.Now()));
  expected.push_back({2, 15s, false});
  calls.push_back(*recorder.Next());
  for (auto offset : {20s, 25s, 30s, 35s}) {
    t.AdvanceTo(offset);
    if (offset == 25s || offset == 35s) {
      calls.push_back(*recorder.Next());
      expected.push_back({2, offset, true});
    }
  }
  EXPECT_FALSE(recorder.Next(50ms)) << "no tick at 20 s or 30 s";
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].state, expected[i].state) << i;
    EXPECT_EQ(t.At(calls[i]), expected[i].at) << i;
    EXPECT_TRUE(calls[i].has_metadata) << i;
    EXPECT_EQ(calls[i].repeated, expected[i].repeated) << i;
  }
}

TEST(PeriodicSenderTest, WithoutResetTicksKeepTheirRhythmAndCarryTheLatestState) {
  Timeline t;
  Recorder& recorder = *t.recorder;
  PeriodicOptions options{10s, false};
  auto sender = *NewPeriodicSender<int>(core::Context::Background(), &options, {MakeHandler("rest", t.recorder, t.clock)}, *t.clock);

  EXPECT_FALSE(sender->Send(core::Context::Background(), 1, t.Now()));
  EXPECT_FALSE(recorder.Next(50ms)) << "the state leaves at the next tick";
  t.AdvanceTo(10s);
  Call first = *recorder.Next();
  t.AdvanceTo(12s);
  EXPECT_FALSE(sender->Send(core::Context::Background(), 2, t.Now()));
  t.AdvanceTo(20s);
  Call second = *recorder.Next();
  t.AdvanceTo(30s);
  Call third = *recorder.Next();

  EXPECT_EQ(std::make_tuple(first.state, t.At(first), first.repeated), std::make_tuple(1, 10s, false));
  EXPECT_EQ(std::make_tuple(second.state, t.At(second), second.repeated), std::make_tuple(2, 20s, false));
  EXPECT_EQ(std::make_tuple(third.state, t.At(third), third.repeated), std::make_tuple(2, 30s, true));
}

TEST(PeriodicSenderTest, CancellingTheContextStopsRepeatsButNotImmediateSends) {
  Timeline t;
  Recorder& recorder = *t.recorder;
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  PeriodicOptions options{10s, true};
  auto sender = *NewPeriodicSender<int>(ctx, &options, {MakeHandler("amqp", t.recorder, t.clock)}, *t.clock);
  EXPECT_FALSE(sender->Send(core::Context::Background(), 1, t.Now()));
  ASSERT_TRUE(recorder.Next());
  cancel();
  t.AdvanceTo(10s);
  EXPECT_FALSE(recorder.Next(50ms));
  EXPECT_FALSE(sender->Send(core::Context::Background(), 2, t.Now()));
  EXPECT_EQ(recorder.Next()->state, 2);
  sender->Wait();  // the tick task has ended: it returns at all
}

TEST(PeriodicSenderTest, WaitReturnsAtOnceBeforeTheFirstSend) {
  Timeline t;
  PeriodicOptions options{10s, false};
  auto sender =
      *NewPeriodicSender<int>(core::Context::Background(), &options, {MakeHandler("rest", t.recorder, t.clock)}, *t.clock);
  sender->Wait();
}

}  // namespace
}  // namespace nav::sender
