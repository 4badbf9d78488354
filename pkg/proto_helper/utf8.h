// UTF-8 checks for protobuf strings, which the JSON printer would otherwise cut short silently.
#pragma once

#include <google/protobuf/message.h>

#include <string_view>

#include "libs/core/error.h"

namespace nav::proto_helper {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUTF8(std::string_view text);

// An error naming the first string field of `message` (sub-messages included) that is not UTF-8.
core::Error CheckUTF8(const google::protobuf::Message& message);

}  // namespace nav::proto_helper
