// YAML text into a value tree for the store (yaml-cpp does the parsing).
#pragma once

#include <string_view>

#include "libs/config/value.h"
#include "libs/core/result.h"

namespace cfgstore {

// Parses one YAML document whose top level is a map (an empty document is an empty map). Scalars
// keep their text, "~", "null" and missing values become null, aliases are expanded. Nesting deeper
// than 64 levels or more than 10000 values fail, so self-referencing aliases cannot exhaust memory.
core::Result<Value> ParseYAML(std::string_view text);

}  // namespace cfgstore
