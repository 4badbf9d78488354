// Environment lookups for every task: a cached lookup, cache invalidation, and the boolean flags
// the on-board platform sets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nav::env {

// The variable's value, or nothing when it is not set. Values found are cached for the whole
// process and later lookups of the name are answered from the cache; an unset variable is looked up
// again each time.
std::optional<std::string> LookupEnv(std::string_view name);

// Drops `name` from the cache only (the process environment is untouched), so the next LookupEnv
// reads the environment again.
void Unsetenv(std::string_view name);

// The flag's value, trimmed and upper-cased: empty or unset gives `fallback`, "YES", "TRUE" and
// "1" give true, "NO", "FALSE" and "0" give false. Anything else logs "Found wrong value for <name>.
// Expected YES, NO, TRUE, FALSE" at fatal level, which ends the process.
bool GetEnvOrDefaultBool(std::string_view name, bool fallback);

}  // namespace nav::env
