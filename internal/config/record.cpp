#include "internal/config/record.h"

#include "internal/config/fields.h"

namespace nav::config {

::config::Value EncodeRecord(const Config& config) { return ::config::Encode(config); }

core::Error DecodeRecord(const ::config::Value& tree, Config& config) { return ::config::Decode(tree, config); }

}  // namespace nav::config
