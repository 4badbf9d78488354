// Loading the configuration record at start, and its rendering for the start-up log line.
#pragma once

#include <string>

#include "internal/config/config.h"
#include "libs/core/error.h"

namespace nav::config {

// Fills the record from its layers, later ones winning key by key: the record's current content,
// the embedded files of the rolling-stock variant, the "NAVIGATION__" variables, the fixed table of
// short variable names, and the variables applied by hand (layers.h). Fails with "configuration
// cannot be nil" without a record, when no embedded file loads, or when a value does not convert
// (the error names the key). A missing KAVO_RSU_TYPE or a flag with a wrong value ends the process.
core::Error Load(Config* config);

// The record as indented JSON (line prefix and indent one tab each) with its field names as keys.
// The AMQP credential and secret are left out and passwords in URLs are masked.
std::string String(const Config& config);

}  // namespace nav::config
