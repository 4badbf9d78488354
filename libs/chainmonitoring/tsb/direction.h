// The direction prefixes that chain-monitoring titles begin with, as the monitoring server groups
// them: data from or to the rolling stock (RS) or the KAVO platform.
#pragma once

#include <string>
#include <string_view>

namespace chainmonitoring::tsb {

enum class Direction : int { kFromRS = 0, kToRS = 1, kFromKAVO = 2, kToKAVO = 3 };

// "FromRS", "ToRS", "FromKAVO", "ToKAVO".
std::string_view Prefix(Direction direction);

// The prefix and `name` joined by "_": Title(Direction::kFromRS, "DIO2") is "FromRS_DIO2".
std::string Title(Direction direction, std::string_view name);

}  // namespace chainmonitoring::tsb
