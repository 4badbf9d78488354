#include "tools/ccu-simulator/speed_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "libs/core/testing/temp_dir.h"

namespace nav::tools::ccu_simulator {
namespace {

TEST(SpeedStateTest, TheAgentsStateFileHoldsTheSpeedWithOneDecimal) {
  core::testing::TempDir dir;
  const std::string path = dir.Path() + "/state";
  ASSERT_FALSE(WriteSpeedState(path, 71.96));
  ASSERT_FALSE(WriteSpeedState(path, 80));  // replaces the previous state
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), ".1.3.6.1.4.1.32473.1.1.1.0 integer 1\n.1.3.6.1.4.1.32473.1.1.2.0 string 80.0\n");
  EXPECT_EQ(SpeedStateText(71.96), ".1.3.6.1.4.1.32473.1.1.1.0 integer 1\n.1.3.6.1.4.1.32473.1.1.2.0 string 72.0\n");
  EXPECT_TRUE(WriteSpeedState(dir.Path() + "/missing/state", 1));
}

}  // namespace
}  // namespace nav::tools::ccu_simulator
