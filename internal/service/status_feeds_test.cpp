// The status page's speed, SNMP agent and TCMS intake feeds: each reads the status its part keeps,
// so what the part holds now is what the page shows, on the board's clock.
#include <gtest/gtest.h>

#include "internal/hal/dako_tcms/dako_tcms.h"
#include "internal/service/speed_flow.h"
#include "internal/service/status_board.h"

namespace nav::service {
namespace {

using namespace std::chrono_literals;

const core::TimePoint kFeedsNow{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};

TEST(StatusFeedsTest, SpeedShowsWhatTheBuiltFlowTookLast) {
  core::FakeClock clock(kFeedsNow);
  status::Board board(status::ServiceInfo{}, clock);
  SpeedFlowInputs inputs;
  inputs.config.Enabled = true;  // without senders: what the flow takes is kept all the same
  inputs.clock = &clock;
  const core::Context ctx = core::Context::Background();
  auto parts = BuildSpeedFlow(ctx, inputs);
  ASSERT_TRUE(parts);
  ShowSpeed(board, parts->latest);
  EXPECT_EQ(board.Document()["speed"],
            (nlohmann::ordered_json{{"running", true}, {"tcms", nullptr}, {"gnss", nullptr}}));

  streams::speed::Flow flow(ctx, std::move(*parts), {});
  flow.ProcessSpeedMeasurement(tracing::NewEnvelope(
      ctx, model::speed::Measurement{clock.Now() - 2s, 61.5, model::speed::SourceSpeedometer}));
  const auto speed = board.Document()["speed"];
  EXPECT_EQ(speed["tcms"]["speed_kmh"], 61.5);
  EXPECT_EQ(speed["tcms"]["age_s"], 2.0);
  EXPECT_EQ(speed["gnss"], nullptr);
}

TEST(StatusFeedsTest, SNMPAgentShowsThePollersStatus) {
  core::FakeClock clock(kFeedsNow);
  status::Board board(status::ServiceInfo{}, clock);
  ShowSNMPAgent(board, nullptr);
  EXPECT_EQ(board.Document()["peers"]["snmp_agent"]["running"], false) << "the client does not run";

  auto poller = std::make_shared<easysnmp::PollStatus>();
  ShowSNMPAgent(board, poller);
  poller->Starting("tcms-snmp.local:161");
  poller->Polling();
  poller->Ticked(true, {}, clock.Now() - 3s, circuitbreaker::State::kClosed);
  poller->Ticked(true, core::New("Timeout"), clock.Now() - 1s, circuitbreaker::State::kOpen);
  EXPECT_EQ(board.Document()["peers"]["snmp_agent"],
            (nlohmann::ordered_json{{"running", true},
                                    {"state", "polling"},
                                    {"breaker", "open"},
                                    {"address", "tcms-snmp.local:161"},
                                    {"polls", 2},
                                    {"failures", 1},
                                    {"last_success", "2024-11-12T08:59:57.000Z"},
                                    {"last_success_age_s", 3.0},
                                    {"last_error", "Timeout"}}));
}

TEST(StatusFeedsTest, TCMSIntakeShowsTheReceiversCounts) {
  core::FakeClock clock(kFeedsNow);
  status::Board board(status::ServiceInfo{}, clock);
  ShowTCMSIntake(board, nullptr);
  EXPECT_EQ(board.Document()["peers"]["tcms_intake"]["running"], false) << "the intake does not run";

  auto intake = std::make_shared<hal::dako_tcms::IntakeStatus>();
  ShowTCMSIntake(board, intake);
  const auto fail_second = receiver::NewHandlerFunc<receiver::MessagePtr>(
      [n = 0](const core::Context& ctx, const receiver::MessagePtr&) mutable -> receiver::HandleResult {
        return {ctx, ++n == 2 ? core::New("no valid speed present") : core::Error{}};
      });
  const auto counted = hal::dako_tcms::Counted(intake, clock, fail_second);
  for (int i = 0; i < 3; ++i) {
    (void)counted->Handle(core::Context::Background(), std::make_shared<qvamqp::Message>());
    clock.Advance(1s);
  }
  const auto section = board.Document()["peers"]["tcms_intake"];
  EXPECT_EQ(section["address"], hal::dako_tcms::kAddress);
  EXPECT_EQ(section["received"], 3);
  EXPECT_EQ(section["rejected"], 1);
  EXPECT_EQ(section["last_message_age_s"], 1.0);
  EXPECT_EQ(section["last_error"], "no valid speed present") << "kept after later messages were handled";
}

}  // namespace
}  // namespace nav::service
