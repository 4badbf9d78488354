#include "internal/hal/ccu/nmea/bundler.h"

#include <gtest/gtest.h>

#include "internal/hal/ccu/nmea/sentence_testing.h"

namespace nav::hal::ccu::nmea {
namespace {

using namespace std::chrono_literals;

std::string RMCAt(std::string_view time, std::string_view validity = "A") {
  return Framed(fmt::format("GPRMC,{},{},5205.442,N,00507.284,E,10.0,84.4,121124,,", time, validity));
}
std::string GGAAt(std::string_view time) {
  return Framed(fmt::format("GPGGA,{},5205.442,N,00507.284,E,1,09,0.9,12.5,M,46.9,M,,", time));
}

constexpr char kNothing[] = "";
constexpr char kMeasurement[] = "measurement";

struct Step {
  std::string sentence;
  std::string want;  // kNothing, kMeasurement or the error text
};

void Feed(Bundler& b, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    BundleResult r = b.Bundle(step.sentence);
    if (step.want == kMeasurement) {
      EXPECT_TRUE(r.measurement) << step.sentence << (r.err ? r.err->Text() : "");
    } else if (step.want == kNothing) {
      EXPECT_FALSE(r.measurement || r.err) << step.sentence << (r.err ? r.err->Text() : "");
    } else {
      ASSERT_TRUE(r.err) << step.sentence;
      EXPECT_FALSE(r.measurement);
      EXPECT_EQ(r.err->Text(), step.want) << step.sentence;
    }
  }
}

TEST(BundlerTest, Sequences) {
  const std::string checksum_error = "$GPGGA,120000*00\r\n";
  struct Case {
    std::string name;
    std::vector<Step> steps;
  } cases[] = {
      {"RMC GSA GGA", {{RMCAt("120000"), kNothing}, {kGSA, kNothing}, {GGAAt("120000"), kMeasurement}}},
      {"GGA before any RMC",
       {{GGAAt("120000"), "GGA or RMC is empty"}, {RMCAt("120001"), kNothing}, {GGAAt("120001"), kMeasurement}}},
      {"GGA first in each cycle",
       {{RMCAt("120000"), kNothing}, {kGSA, kNothing}, {GGAAt("120001"), kMeasurement}, {RMCAt("120001"), kNothing},
        {kGSA, kNothing}, {GGAAt("120002"), kMeasurement}}},
      {"ignored and failed sentences keep the bundle",
       {{RMCAt("120000"), kNothing},
        {Framed("GPGSV,3,1,11"), kNothing},
        {Framed("GNGSV,3,1,11"), "nmea: sentence prefix 'GNGSV' not supported"},
        {"$GPRMC,garbage", "nmea: sentence does not contain checksum separator"},
        {checksum_error, "nmea: sentence checksum mismatch [79] != [00] in sentence [$GPGGA,120000*00]"},
        {GGAAt("120000"), kMeasurement}}},
      {"a bundle is emptied after a GGA",
       {{RMCAt("120000"), kNothing}, {GGAAt("120000"), kMeasurement}, {GGAAt("120001"), "GGA or RMC is empty"}}},
      {"RMC not valid",
       {{RMCAt("120000", "V"), kNothing}, {GGAAt("120000"), "could not parse RMC\nno valid RMC record"},
        {GGAAt("120000"), "GGA or RMC is empty"}}},
      {"GGA too far from the RMC",
       {{RMCAt("120000"), kNothing},
        {GGAAt("120003"), "could not parse GGA\ntime mismatch between existing time of measurement and GGA"}}},
      {"bad RMC field",
       {{Framed("GPRMC,120000,X,5205.442,N,00507.284,E,10.0,84.4,121124,,"), "nmea: GPRMC invalid validity: X"},
        {GGAAt("120000"), "could not parse RMC\nnmea: GPRMC invalid validity: X"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bundler b("GNSS1");
    Feed(b, c.steps);
  }
}

TEST(BundlerTest, MeasurementFromTheThreeSentences) {
  Bundler b("gnss2");
  b.Bundle(RMCAt("090503.07"));
  b.Bundle(kGSA);
  BundleResult r = b.Bundle(GGAAt("090503.07"));
  ASSERT_TRUE(r.measurement) << r.err->Text();
  const model::gnss::Measurement& m = *r.measurement;
  EXPECT_EQ(m.Antenna, model::gnss::AntennaGNSS2);
  EXPECT_EQ(m.TimeOfMeasurement,
            std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h + 5min + 3s + 70ms);
  EXPECT_DOUBLE_EQ(m.Position.Latitude, 52 + 5.442 / 60);
  EXPECT_EQ(m.Position.Elevation, 12.5);
  EXPECT_EQ(m.HeadingSpeed, (model::gnss::HeadingSpeed{84.4, 18.52}));
  EXPECT_EQ(m.Quality, (model::gnss::Quality{2.5, 1.3, 2.1, 9, model::gnss::nmea::FixType3D,
                                              model::gnss::nmea::FixQualityGPS}));
}

TEST(BundlerTest, WithoutAUsableGSATheGGAQualityStays) {
  for (std::string gsa : {std::string(), Framed("GPGSA,A,4,,,,,,,,,,,,,2.5,1.3,2.1")}) {
    Bundler b("GNSS1");
    b.Bundle(RMCAt("120000"));
    if (!gsa.empty()) {
      EXPECT_TRUE(b.Bundle(gsa).err);
    }
    BundleResult r = b.Bundle(GGAAt("120000"));
    ASSERT_TRUE(r.measurement);
    EXPECT_EQ(r.measurement->Quality,
              (model::gnss::Quality{0, 0.9, 0, 9, model::gnss::nmea::FixTypeUnknown, model::gnss::nmea::FixQualityGPS}));
  }
}

TEST(BundlerTest, AGSAWithoutDilutionKeepsTheGGAHDOP) {
  // A receiver tracking more satellites than the twelve slots of the sentence leaves the dilution
  // fields empty.
  Bundler b("GNSS1");
  b.Bundle(RMCAt("120000"));
  EXPECT_FALSE(b.Bundle(Framed("GNGSA,A,3,02,05,07,09,13,15,18,20,23,24,25,27,,,,1")).err);
  BundleResult r = b.Bundle(Framed("GPGGA,120000,5205.442,N,00507.284,E,1,16,7.2,12.5,M,46.9,M,,"));
  ASSERT_TRUE(r.measurement) << r.err->Text();
  EXPECT_EQ(r.measurement->Quality, (model::gnss::Quality{0, 7.2, 0, 16, model::gnss::nmea::FixType3D,
                                                          model::gnss::nmea::FixQualityGPS}));
}

TEST(BundlerTest, ConfiguredSentencesAreSkipped) {
  Bundler b("GNSS1", IgnoredSentences({"GNGSV", "GNVTG", "$P"}));
  Feed(b, {{RMCAt("120000"), kNothing},
           {Framed("GNGSV,3,1,11,03,03,111,00"), kNothing},
           {Framed("GNVTG,84.4,T,,M,10.0,N,18.5,K,A"), kNothing},
           {Framed("PUBX,00,120000.00"), kNothing},
           {Framed("GPGSV,3,1,11,03,03,111,00"), "nmea: sentence prefix 'GPGSV' not supported"},
           {GGAAt("120000"), kMeasurement}});
}

TEST(IgnoredSentencesTest, PlainSubstringTest) {
  struct Case {
    std::vector<std::string> texts;
    std::string sentence;
    bool ignored;
  } cases[] = {
      {{"GNGSV"}, "$GNGSV,1*00", true},
      {{"GNGSV"}, "$GPGSV,1*00", false},
      {{"GNGSV", "$P"}, "$PUBX,00*00", true},
      {{"GNGSV", "$P"}, "$GPGGA,x$P", true},
      {{"GNGSV", "$P"}, "$GNGS", false},
      {{}, "$GNGSV,1*00", false},
      {{""}, "$GPGGA,1*00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IgnoredSentences(c.texts).Matches(c.sentence), c.ignored) << c.sentence;
  }
  EXPECT_EQ(IgnoredSentences::Default().Texts(), (std::vector<std::string>{"GLGSV", "GPGSV", "GPVTG", "GPGLL", "GPTXT"}));
}

TEST(BundlerTest, ErrorsCarryTheBundleTexts) {
  Bundler b("GNSS1");
  const std::string rmc = RMCAt("120000", "V");
  b.Bundle(rmc);
  b.Bundle(kGSA);
  const std::string unsupported = Framed("GNGSV,1");
  BundleResult r = b.Bundle(unsupported);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Unwrap().Is(ErrNotSupported));
  EXPECT_EQ(r.err->RMC, rmc);
  EXPECT_EQ(r.err->GSA, kGSA);
  EXPECT_EQ(r.err->GGA, "");

  const std::string gga = GGAAt("120000");
  r = b.Bundle(gga);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Err.Is(ErrParseRMC));
  EXPECT_TRUE(r.err->Err.Is(ErrNoValidRMC));
  EXPECT_EQ(r.err->RMC, rmc);
  EXPECT_EQ(r.err->GSA, kGSA);
  EXPECT_EQ(r.err->GGA, gga);

  r = b.Bundle(gga);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Err.Is(ErrBundleIncomplete));
  EXPECT_EQ(r.err->RMC, "");
  EXPECT_EQ(r.err->GSA, "");
  EXPECT_EQ(r.err->GGA, gga);
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
