// Quoting outside input for error texts and log lines: the text in double quotes, quotes and
// backslashes escaped, control and non-ASCII bytes as \xNN, so raw input bytes never reach a log.
#pragma once

#include <string>
#include <string_view>

namespace core {

std::string Quote(std::string_view text);

}  // namespace core
