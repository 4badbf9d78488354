#include "pkg/circuitbreaker/circuit_breaker.h"

#include <gtest/gtest.h>

#include <vector>

namespace nav::circuitbreaker {
namespace {

using namespace std::chrono_literals;

const core::Error kFailure = core::New("send failed");

struct Harness {
  explicit Harness(const Options& options) : breaker("IT GNSS", options, structlog::Entry(&logger), clock) {
    logger.SetLevel(structlog::Level::kTrace);
    logger.SetOutput([this](std::string_view line) { lines.push_back(nlohmann::json::parse(line)); });
  }
  // Runs one call that fails or succeeds; returns whether it ran and the breaker's answer.
  core::Error Call(bool fail) {
    ran = false;
    return breaker.Execute([&] {
      ran = true;
      return fail ? kFailure : core::Error();
    });
  }
  bool Logged(const std::string& message, const std::string& level) const {
    for (const auto& line : lines) {
      if (line["message"] == message && line["level"] == level) return true;
    }
    return false;
  }

  structlog::Logger logger;
  std::vector<nlohmann::json> lines;
  core::FakeClock clock;
  CircuitBreaker breaker;
  bool ran = false;
};

TEST(CircuitBreakerTest, DefaultOptionsOpenOnOneFailureAndProbeAfterTimeout) {
  Harness h(DefaultOptions());
  EXPECT_EQ(h.Call(true), kFailure);
  EXPECT_EQ(h.breaker.GetState(), State::kOpen);
  EXPECT_TRUE(h.Logged("Circuit breaker has opened, backing off communication", "error"));

  h.clock.Advance(29s);
  EXPECT_EQ(h.Call(false), ErrOpenState);
  EXPECT_FALSE(h.ran);

  h.clock.Advance(2s);
  EXPECT_FALSE(h.Call(false));
  EXPECT_TRUE(h.ran);
  EXPECT_EQ(h.breaker.GetState(), State::kClosed);
  EXPECT_TRUE(h.Logged("Circuit breaker has half-opened, attempting to communicate", "trace"));
  EXPECT_TRUE(h.Logged("Circuit breaker has closed, resuming communication", "info"));
}

TEST(CircuitBreakerTest, HalfOpenFailureReopensForAnotherTimeout) {
  Harness h(DefaultOptions());
  (void)h.Call(true);  // the failure that opens the breaker
  h.clock.Advance(31s);
  EXPECT_EQ(h.Call(true), kFailure);
  EXPECT_EQ(h.breaker.GetState(), State::kOpen);
  EXPECT_TRUE(h.Logged("Circuit breaker has opened, backing off communication", "trace"));
  h.clock.Advance(29s);
  EXPECT_EQ(h.Call(false), ErrOpenState);
  h.clock.Advance(2s);
  EXPECT_FALSE(h.Call(false));
}

TEST(CircuitBreakerTest, HalfOpenLetsTheNextCallProbeBeforeTheTimeout) {
  Harness h(DefaultOptions());
  EXPECT_EQ(h.Call(true), kFailure);
  h.clock.Advance(1s);
  h.breaker.HalfOpen();
  EXPECT_EQ(h.breaker.GetState(), State::kHalfOpen);
  EXPECT_FALSE(h.Call(false));
  EXPECT_TRUE(h.ran);
  EXPECT_EQ(h.breaker.GetState(), State::kClosed);

  // A failed probe opens it again for a whole timeout.
  EXPECT_EQ(h.Call(true), kFailure);
  h.breaker.HalfOpen();
  EXPECT_EQ(h.Call(true), kFailure);
  EXPECT_EQ(h.breaker.GetState(), State::kOpen);
  h.clock.Advance(29s);
  EXPECT_EQ(h.Call(false), ErrOpenState);
  EXPECT_FALSE(h.ran);
}

TEST(CircuitBreakerTest, HalfOpenLeavesAClosedBreakerClosed) {
  Harness h(Options{30s, 30s, 1, 2});
  EXPECT_EQ(h.Call(true), kFailure);
  h.breaker.HalfOpen();
  EXPECT_EQ(h.breaker.GetState(), State::kClosed);
  EXPECT_EQ(h.breaker.GetCounts().consecutive_failures, 1u);
}

TEST(CircuitBreakerTest, ConsecutiveFailureRuns) {
  struct Case {
    const char* name;
    uint32_t closed_max_errors;
    std::vector<bool> failures;
    State expected;
  };
  const std::vector<Case> cases = {
      {"success clears the run", 3, {true, false, true, true}, State::kClosed},
      {"third consecutive failure opens", 3, {true, false, true, true, true}, State::kOpen},
      {"zero opens on the first failure", 0, {true}, State::kOpen},
      {"successes alone never open", 1, {false, false, false}, State::kClosed},
  };
  for (const Case& c : cases) {
    Harness h(Options{30s, 0s, 1, c.closed_max_errors});
    for (bool fail : c.failures) (void)h.Call(fail);  // only the state they leave is checked
    EXPECT_EQ(h.breaker.GetState(), c.expected) << c.name;
  }
}

TEST(CircuitBreakerTest, ZeroSettingsTakeTheirDefaults) {
  Harness h(Options{0s, 0s, 0, 1});
  (void)h.Call(true);  // the failure that opens the breaker
  h.clock.Advance(59s);
  EXPECT_EQ(h.Call(false), ErrOpenState) << "timeout 0 behaves as 60 s";
  h.clock.Advance(2s);
  // Half-open with maximum 0 admits one call: a second concurrent one is rejected.
  core::Error inner;
  EXPECT_FALSE(h.breaker.Execute([&] {
    inner = h.breaker.Execute([] { return core::Error(); });
    return core::Error();
  }));
  EXPECT_EQ(inner, ErrTooManyRequests);
  EXPECT_EQ(h.breaker.GetState(), State::kClosed);
}

TEST(CircuitBreakerTest, CountResetIntervalClearsClosedCounts) {
  // The failed calls only count; the state they leave is checked.
  Harness never(Options{30s, 0s, 1, 2});
  (void)never.Call(true);
  never.clock.Advance(10min);
  (void)never.Call(true);
  EXPECT_EQ(never.breaker.GetState(), State::kOpen) << "count_reset_interval 0 never clears";

  Harness periodic(Options{30s, 30s, 1, 2});
  (void)periodic.Call(true);
  periodic.clock.Advance(31s);
  (void)periodic.Call(true);
  EXPECT_EQ(periodic.breaker.GetState(), State::kClosed);
}

TEST(CircuitBreakerTest, OutcomeFromAnEarlierGenerationIsNotCounted) {
  Harness h(Options{30s, 30s, 1, 1});
  EXPECT_EQ(h.breaker.Execute([&] {
    h.clock.Advance(31s);  // the generation of this call expires while it runs
    return kFailure;
  }),
            kFailure);
  EXPECT_EQ(h.breaker.GetState(), State::kClosed);
}

}  // namespace
}  // namespace nav::circuitbreaker
