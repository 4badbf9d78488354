// Log levels, most severe first, with their names.
#pragma once

#include <cstdint>
#include <string_view>

#include "libs/core/result.h"

namespace structlog {

enum class Level : uint8_t { kPanic = 0, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

// "panic", "fatal", "error", "warning", "info", "debug", "trace".
std::string_view LevelName(Level level);
// Case-insensitive; "warn" is accepted for the warning level.
core::Result<Level> ParseLevel(std::string_view name);

}  // namespace structlog
