// The default configuration files, compiled into the program from the folder defaults/ so that no
// file is read from disk at run time.
#pragma once

#include <map>
#include <string_view>

#include "libs/core/result.h"

namespace nav::config {

// Path ("defaults/defaults.yml") to content, for every embedded file.
const std::map<std::string_view, std::string_view>& EmbeddedFiles();

// The content of one embedded file, or "open <path>: file does not exist".
core::Result<std::string_view> ReadEmbedded(std::string_view path);

}  // namespace nav::config
