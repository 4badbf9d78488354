#include "internal/model/speed/measurement.h"

#include <gtest/gtest.h>

#include <limits>

namespace nav::model::speed {
namespace {

using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kT0{std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h};

TEST(MeasurementTest, Equal) {
  const Measurement base{kT0, 42.0, SourceSpeedometer};
  struct Case {
    const char* name;
    Measurement other;
    bool equal;
  } cases[] = {
      {"identical", base, true},
      {"just within tolerance", {kT0, 42.01, SourceSpeedometer}, true},
      {"below, within tolerance", {kT0, 41.995, SourceSpeedometer}, true},
      {"beyond tolerance", {kT0, 42.02, SourceSpeedometer}, false},
      {"other instant", {kT0 + 1ns, 42.0, SourceSpeedometer}, false},
      {"other source", {kT0, 42.0, SourceGNSS}, false},
      {"not a number", {kT0, std::numeric_limits<double>::quiet_NaN(), SourceSpeedometer}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base.Equal(c.other), c.equal) << c.name;
    EXPECT_EQ(c.other.Equal(base), c.equal) << c.name;
  }
}

TEST(MeasurementTest, JSONForm) {
  Measurement m{kT0 + 250ms, 12.5, SourceSpeedometer};
  nlohmann::json j = m;
  EXPECT_EQ(j, nlohmann::json::parse(R"({"TimeOfMeasurement": "2024-11-12T09:00:00.250Z", "Speed": 12.5,
      "Source": 2})"));
  EXPECT_TRUE(j.get<Measurement>().Equal(m));
}

}  // namespace
}  // namespace nav::model::speed
