#include "internal/config/record.h"

#include "internal/config/fields.h"

namespace nav::config {

cfgstore::Value EncodeRecord(const Config& config) { return cfgstore::Encode(config); }

core::Error DecodeRecord(const cfgstore::Value& tree, Config& config) { return cfgstore::Decode(tree, config); }

}  // namespace nav::config
