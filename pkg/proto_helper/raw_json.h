// A JSON tree whose leaves keep their exact text. Protobuf's printer output is re-arranged through
// it without re-formatting any number or string, so no digit of a double is ever lost.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/core/result.h"

namespace nav::proto_helper {

struct RawJSON {
  enum class Kind { kObject, kArray, kScalar };
  struct Member;

  Kind kind = Kind::kScalar;
  std::string_view text;  // the whole value as written
  std::vector<Member> members;
  std::vector<RawJSON> items;
};

struct RawJSON::Member {
  std::string_view key_text;  // the key as written, quotes included
  std::string key;            // the key with its escapes resolved
  RawJSON value;
};

// Reads one JSON value that fills `text` (surrounding whitespace allowed). The tree points into
// `text`, which must outlive it. Nesting deeper than a few hundred levels is refused.
core::Result<RawJSON> ParseRawJSON(std::string_view text);

}  // namespace nav::proto_helper
