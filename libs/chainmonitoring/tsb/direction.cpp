#include "libs/chainmonitoring/tsb/direction.h"

#include <array>

namespace chainmonitoring::tsb {

std::string_view Prefix(Direction direction) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"FromRS", "ToRS", "FromKAVO", "ToKAVO"};
  auto index = static_cast<size_t>(direction);
  return index < kPrefixes.size() ? kPrefixes[index] : std::string_view();
}

std::string Title(Direction direction, std::string_view name) {
  std::string title(Prefix(direction));
  title += '_';
  title += name;
  return title;
}

}  // namespace chainmonitoring::tsb
