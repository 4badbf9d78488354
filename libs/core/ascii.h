// Comparisons of protocol words and configuration keys, which are ASCII whatever the locale.
#pragma once

#include <string_view>

namespace core {

// True when `a` and `b` are equal ignoring ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace core
