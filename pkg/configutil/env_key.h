// Environment variables that address configuration keys: "NAVIGATION__STREAMS__GNSS__ENABLED" names
// the key path "streams.gnss.enabled".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nav::configutil {

inline constexpr std::string_view kEnvPrefix = "NAVIGATION__";

// The key path of a prefixed variable: the prefix removed, lower-cased, "__" replaced by ".".
// Nothing for a name without the prefix.
std::optional<std::string> EnvKeyPath(std::string_view name);

}  // namespace nav::configutil
