#include "internal/streams/gnss/antenna_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace nav::streams::gnss {
namespace {

using namespace std::chrono_literals;
using model::gnss::AntennaGNSS1;
using model::gnss::AntennaGNSS2;
using model::gnss::AntennaUnknown;
using model::gnss::Measurement;
using Codes = std::vector<std::string>;

const std::chrono::system_clock::time_point kClockNow{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};

// A reliable fix of `antenna` at 52 N 5 E, heading north at 50 km/h, 1 s old.
Measurement OneFix(model::gnss::Antenna antenna) {
  Measurement m;
  m.TimeOfMeasurement = kClockNow - 1s;
  m.Antenna = antenna;
  m.Position = {52, 5, 12};
  m.HeadingSpeed = {0, 50};
  m.Quality = {1.5, 1, 1.2, 8, model::gnss::nmea::FixType3D, model::gnss::nmea::FixQualityGPS};
  return m;
}

masterdata::RSIRecord OffsetRecord(const std::string& antenna, int64_t x, int64_t y, float moving = 1, float still = 2) {
  return {"2401", "GPS", antenna, moving, still, x, y};
}

class AntennaStateTest : public ::testing::Test {
 protected:
  core::FakeClock clock_{kClockNow};
  validation::Validator validator_{true, clock_};
};

TEST_F(AntennaStateTest, SetMeasurementKeepsThePreviousAndValidatesBoth) {
  masterdata::AntennaTable antennas;
  Measurement first = OneFix(AntennaGNSS1);
  first.Quality.NumSatellites = 2;
  AntennaState state = NewAntennaState(first, validator_, antennas);
  EXPECT_EQ(state.GetMeasurement(), first);
  EXPECT_EQ(state.GetPositionValidationResult().Errors, Codes{"LOSAT"});
  EXPECT_TRUE(state.GetHeadingValidationResult().IsValid());

  Measurement second = OneFix(AntennaGNSS1);
  second.TimeOfMeasurement = first.TimeOfMeasurement + 1s;
  const model::nearstop::Measurement stopped{kClockNow, {true, true}, true, "DIO2"};
  state.SetMeasurement(second, &stopped, validator_, antennas);
  EXPECT_EQ(state.GetMeasurement(), second);
  EXPECT_EQ(state.GetTimeOfMeasurement(), second.TimeOfMeasurement);
  EXPECT_EQ(state.GetAntenna(), AntennaGNSS1);
  EXPECT_TRUE(state.GetPositionValidationResult().IsValid());
  EXPECT_EQ(state.GetHeadingValidationResult().Errors, Codes{"stopped (nearstop)"});

  const nlohmann::json json = state;
  EXPECT_EQ(json["Current"], nlohmann::json(second));
  EXPECT_EQ(json["Previous"], nlohmann::json(first));
  EXPECT_EQ(json["Position"], nlohmann::json(Position{52, 5, PositionTypeAntenna}));
  EXPECT_EQ(json["PositionValidationResult"]["Errors"], nlohmann::json::array());
  EXPECT_EQ(json["HeadingValidationResult"]["Errors"], nlohmann::json({"stopped (nearstop)"}));
  EXPECT_EQ(json["Current"]["Antenna"], "GNSS1");
}

TEST_F(AntennaStateTest, PositionMovesToTheCentreOnlyWhenKnownAndReliable) {
  struct Case {
    const char* name;
    std::optional<masterdata::RSIRecord> record;
    void (*change)(Measurement&);
    Position want;
  } cases[] = {
      {"offset ahead and to the side",
       OffsetRecord("GNSS1", 10'000, 600),
       [](Measurement&) {},
       *GetCenterPosition(10'000, 600, "cab1", 52, 5, 0)},
      // A zero coordinate cannot be told from a missing one: no correction.
      {"offset ahead only", OffsetRecord("GNSS1", 10'000, 0), [](Measurement&) {}, {52, 5, PositionTypeAntenna}},
      {"offset to the side only", OffsetRecord("GNSS1", 0, 10'000), [](Measurement&) {}, {52, 5, PositionTypeAntenna}},
      {"offset (0, 0)", OffsetRecord("GNSS1", 0, 0), [](Measurement&) {}, {52, 5, PositionTypeAntenna}},
      {"no record", std::nullopt, [](Measurement&) {}, {52, 5, PositionTypeAntenna}},
      {"record of the other antenna", OffsetRecord("GNSS2", 10'000, 600), [](Measurement&) {}, {52, 5, PositionTypeAntenna}},
      {"unreliable position",
       OffsetRecord("GNSS1", 10'000, 600),
       [](Measurement& m) { m.Quality.HDOP = 4; },
       {52, 5, PositionTypeAntenna}},
      {"standing still",
       OffsetRecord("GNSS1", 10'000, 600),
       [](Measurement& m) { m.HeadingSpeed.Speed = 0; },
       {52, 5, PositionTypeAntenna}},
      {"offset too large to compute",
       OffsetRecord("GNSS1", std::numeric_limits<int64_t>::max(), 1),
       [](Measurement&) {},
       {52, 5, PositionTypeAntenna}},
  };
  for (const auto& c : cases) {
    masterdata::AntennaTable antennas;
    if (c.record) antennas.InitWithRecords({*c.record});
    Measurement m = OneFix(AntennaGNSS1);
    c.change(m);
    const AntennaState state = NewAntennaState(m, validator_, antennas);
    EXPECT_EQ(state.GetPosition(), c.want) << c.name << ": " << nlohmann::json(state.GetPosition()).dump();
  }
}

TEST_F(AntennaStateTest, ValidationErrors) {
  masterdata::AntennaTable antennas;
  Measurement m = OneFix(AntennaGNSS1);
  EXPECT_FALSE(NewAntennaState(m, validator_, antennas).ValidatePosition());
  EXPECT_FALSE(NewAntennaState(m, validator_, antennas).ValidateHeading());

  m.Quality.NumSatellites = 2;
  m.Quality.HDOP = 3;
  m.HeadingSpeed.Speed = 1;
  const AntennaState state = NewAntennaState(m, validator_, antennas);
  const core::Error position = state.ValidatePosition();
  EXPECT_TRUE(position.Is(ErrPositionNotReliable));
  EXPECT_EQ(position.Text(), "position is not reliable\nLOSAT\nHIHDOP");
  const core::Error heading = state.ValidateHeading();
  EXPECT_TRUE(heading.Is(ErrHeadingNotReliable));
  EXPECT_EQ(heading.Text(), "heading is not reliable\nstopped (gnss speed)");
}

TEST_F(AntennaStateTest, AccuracyFollowsTheCurrentSpeed) {
  masterdata::AntennaTable antennas;
  antennas.InitWithRecords({OffsetRecord("GNSS1", 0, 0, 1.5f, 4.5f)});
  constexpr float kWorst = std::numeric_limits<float>::max();
  struct Case {
    model::gnss::Antenna antenna;
    double speed;
    float accuracy;
  } cases[] = {
      {AntennaGNSS1, 5, 1.5f},      {AntennaGNSS1, 80, 1.5f},
      {AntennaGNSS1, 4.999, 4.5f},  {AntennaGNSS2, 80, kWorst},  // no record
      {AntennaUnknown, 80, kWorst},
  };
  for (const auto& c : cases) {
    Measurement m = OneFix(c.antenna);
    m.HeadingSpeed.Speed = c.speed;
    EXPECT_EQ(NewAntennaState(m, validator_, antennas).GetAntennaAccuracy(antennas), c.accuracy)
        << c.antenna << " at " << c.speed;
  }
}

}  // namespace
}  // namespace nav::streams::gnss
