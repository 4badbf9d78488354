#include "libs/chainmonitoring/tsb/direction.h"

#include <gtest/gtest.h>

namespace chainmonitoring::tsb {
namespace {

TEST(DirectionTest, Titles) {
  EXPECT_EQ(Title(Direction::kFromRS, "DIO2"), "FromRS_DIO2");
  EXPECT_EQ(Title(Direction::kToRS, "X"), "ToRS_X");
  EXPECT_EQ(Title(Direction::kFromKAVO, "DAKOTCMS_Receiver"), "FromKAVO_DAKOTCMS_Receiver");
  EXPECT_EQ(Title(Direction::kToKAVO, "X"), "ToKAVO_X");
}

}  // namespace
}  // namespace chainmonitoring::tsb
