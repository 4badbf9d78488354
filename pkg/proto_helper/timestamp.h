// google.protobuf.Timestamp from and to std::chrono, keeping the fraction of the second.
#pragma once

#include <google/protobuf/timestamp.pb.h>

#include <chrono>

#include "libs/core/result.h"

namespace nav::proto_helper {

google::protobuf::Timestamp ToTimestamp(std::chrono::system_clock::time_point time);

// Fails for a timestamp that is not normalized (nanos outside [0, 1e9)) or that lies outside
// what the system clock can represent.
core::Result<std::chrono::system_clock::time_point> FromTimestamp(const google::protobuf::Timestamp& timestamp);

}  // namespace nav::proto_helper
