// The configuration record in the store's form and back, for the loader and for anything that lays
// further changes over the loaded record (the environment watcher).
#pragma once

#include "internal/config/config.h"
#include "libs/config/value.h"
#include "libs/core/error.h"

namespace nav::config {

// Every field of the record as text, keyed by YAML key.
cfgstore::Value EncodeRecord(const Config& config);

// Writes the keys present in `tree` into the record, converting their texts; keys without a field
// are ignored and absent keys leave their fields alone. All conversion failures joined, each naming
// its key path; the fields that converted are written all the same.
core::Error DecodeRecord(const cfgstore::Value& tree, Config& config);

}  // namespace nav::config
