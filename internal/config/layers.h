// The layers of the configuration, in the order Load applies them: the embedded files of the
// variant, the prefixed environment variables, the fixed table of short variable names, and the
// variables applied to the decoded record by hand.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.h"
#include "libs/config/store.h"
#include "libs/core/result.h"

namespace nav::config {

// Variable name to value.
using Environment = std::map<std::string, std::string, std::less<>>;

// The process environment as it is now.
Environment CurrentEnvironment();

using FileReader = std::function<core::Result<std::string_view>(std::string_view path)>;

// Parses each file in order and merges it over the store. A file that cannot be read or parsed is
// skipped; only when no file at all could be loaded does this fail, with every file's error joined.
core::Error LayerFiles(cfgstore::Store& store, const std::vector<std::string>& files, const FileReader& read);

// Every "NAVIGATION__" variable as the value of its key path ("NAVIGATION__LOGGING__LEVEL" sets
// "logging.level").
void LayerPrefixedEnv(cfgstore::Store& store, const Environment& environment);

// The variables of the fixed table (LOG_JSON, AMQP_URL, ...) as the values of their key paths.
void LayerFixedEnv(cfgstore::Store& store, const Environment& environment);

// The variables applied to the decoded record: CCU_HOST, DISABLE_CCUCLIENT, DISABLE_KESTOTCMSCLIENT,
// IT_HOST, then the environment name and the tracing service name. A flag with a value other than
// YES, NO, TRUE, FALSE, 1 or 0 ends the process.
void ApplyEnvOverrides(Config& config);

}  // namespace nav::config
