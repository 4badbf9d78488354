// The near-stop state: which measurements change it significantly, and what it is published as.
#include "internal/streams/nearstop/state.h"

#include <gtest/gtest.h>

#include "navigation/train/onrsu/nearstop.pb.h"
#include "navigation/train/toshore/nearstopfull.pb.h"

namespace nav::streams::nearstop {
namespace {

using namespace std::chrono_literals;
namespace onrsu = qel::navigation::train::onrsu;
namespace toshore = qel::navigation::train::toshore;

const std::chrono::system_clock::time_point kStopTime = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h;

model::nearstop::Measurement Stop(util::BoolOption stopped, bool validity, std::string source = "DIO2-A",
                                  core::TimePoint time = kStopTime) {
  return {time, stopped, validity, std::move(source)};
}

TEST(NearStopSignificanceTest, Measurements) {
  const util::BoolOption stopped{true, true}, rolling{true, false}, none{false, false};
  struct Case {
    const char* name;
    std::optional<model::nearstop::Measurement> held;  // none: the empty start state
    model::nearstop::Measurement incoming;
    bool significant;
  };
  const Case cases[] = {
      {"rolling, not valid, no source, as the start state", std::nullopt, Stop(rolling, false, ""), false},
      {"the first valid measurement", std::nullopt, Stop(rolling, true), true},
      {"a new time alone", Stop(stopped, true), Stop(stopped, true, "DIO2-A", kStopTime + 1s), false},
      {"an unparseable value becoming 0", Stop(none, true), Stop(rolling, true), false},
      {"stopped", Stop(rolling, true), Stop(stopped, true), true},
      {"validity", Stop(rolling, true), Stop(rolling, false), true},
      {"source", Stop(rolling, true), Stop(rolling, true, "TCMS"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    if (c.held) state.AddMeasurement(*c.held);
    EXPECT_EQ(state.AddMeasurement(c.incoming), c.significant);
    EXPECT_EQ(state.Snapshot().HasSignificantStateChange, c.significant);
    EXPECT_TRUE(state.Snapshot().Measurement.Equal(c.incoming));
  }
}

TEST(NearStopStateTest, StateDeterminationDocument) {
  struct Case {
    model::nearstop::Measurement m;
    const char* value;
    bool validity;
  };
  const Case cases[] = {
      {Stop({true, true}, true), "Stopped", true},
      {Stop({true, false}, false), "Rolling", false},
      {Stop({false, false}, true), "Rolling", true},  // the REST validity is the measurement's validity
  };
  for (const Case& c : cases) {
    State state({"1234", 1234, {}}, c.m);
    auto messages = state.ToStateDeterminationMessage(kStopTime + 1s);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].Header.RollingStockNumber, "1234");
    ASSERT_EQ(messages[0].Values.size(), 1U);
    EXPECT_EQ(messages[0].Values[0], (it::statedetermination::Value{"DIO2-A", kStopTime, "NearStop", c.value,
                                                                     c.validity}));
  }
}

TEST(NearStopStateTest, Messages) {
  struct Case {
    const char* name;
    model::nearstop::Measurement m;
    env::rollingstock::RSUNumber rsu;
    qel::common::Tristate stopped;
    std::string onboard_reason;  // prefix
    std::string shore_reason;    // prefix
    uint32_t shore_rsu;
  };
  const env::rollingstock::RSUNumber valid{"1234", 1234, {}};
  const env::rollingstock::RSUNumber invalid{"x", 0, core::New("strconv.ParseUint: parsing \"x\": invalid syntax")};
  const Case cases[] = {
      {"valid", Stop({true, true}, true), valid, qel::common::TRUE, "", "", 1234},
      {"rolling", Stop({true, false}, true), valid, qel::common::FALSE, "", "", 1234},
      {"an unparseable value", Stop({false, false}, true), valid, qel::common::UNSPECIFIED,
       "Not a valid measurement: ", "Not a valid measurement: ", 0},
      {"not valid", Stop({true, true}, false), valid, qel::common::UNSPECIFIED, "Not a valid measurement: ",
       "Not a valid measurement: ", 0},
      {"no RSU number", Stop({true, true}, true), invalid, qel::common::TRUE, "",
       "No valid rolling stock number, strconv.ParseUint: parsing \"x\": invalid syntax", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state(c.rsu, c.m);
    auto onboard = state.ToProto("pubsub/kavo/onrsu/qel/retro1/nearstop");
    ASSERT_TRUE(onboard.ok());
    auto* basic = dynamic_cast<onrsu::Nearstop*>(onboard->get());
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->stopped(), c.stopped);
    EXPECT_EQ(basic->common().errorreason().rfind(c.onboard_reason, 0), 0U) << basic->common().errorreason();
    EXPECT_EQ(basic->common().has_errorreason(), !c.onboard_reason.empty());
    EXPECT_EQ(basic->source(), "DIO2-A");

    auto shore = state.ToProto("pubsub/kavo/toshore/1234/qel/nearstop/full");
    auto* full = dynamic_cast<toshore::NearstopFull*>(shore->get());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->stopped(), c.shore_reason.empty() ? c.stopped : qel::common::UNSPECIFIED);
    EXPECT_EQ(full->common().errorreason().rfind(c.shore_reason, 0), 0U) << full->common().errorreason();
    EXPECT_EQ(full->common().rsu(), c.shore_rsu);
  }
  EXPECT_FALSE(dynamic_cast<onrsu::Nearstop*>(State({}, Stop({true, true}, true, ""))
                                                  .ToProto("pubsub/kavo/onrsu/qel/retro1/nearstop")
                                                  ->get())
                   ->has_source());
}

TEST(NearStopStateTest, SpeedsAtOrBelowFiveKilometresPerHourAreStopped) {
  for (auto [speed, stopped] : {std::pair{0.0, true}, {5.0, true}, {5.01, false}, {80.0, false}}) {
    const auto m = FromSpeed(speed, kStopTime);
    EXPECT_EQ(m.Stopped, (util::BoolOption{true, stopped})) << speed;
    EXPECT_TRUE(m.Validity);
    EXPECT_EQ(m.Source, "TCMS");
    EXPECT_EQ(m.TimeOfMeasurement, kStopTime);
  }
}

}  // namespace
}  // namespace nav::streams::nearstop
