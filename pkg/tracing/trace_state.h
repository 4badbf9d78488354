// The W3C "tracestate" list: vendor key/value pairs that travel with a trace, most recent first.
// Immutable; changes return a new value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/core/result.h"

namespace nav::tracing {

class TraceState {
 public:
  static constexpr size_t kMaxMembers = 32;

  TraceState() = default;

  // Parses a header value; fails on a malformed or duplicate key, a malformed value or more than
  // 32 members. Empty list members (", ,") are allowed.
  static core::Result<TraceState> Parse(std::string_view header);

  // The header value; empty for an empty list.
  std::string ToString() const;
  std::optional<std::string> Get(std::string_view key) const;
  // The list with `key` set to `value` and moved to the front; fails on an invalid key or value
  // or when the list would exceed 32 members.
  core::Result<TraceState> Insert(std::string_view key, std::string_view value) const;
  TraceState Delete(std::string_view key) const;
  bool Empty() const { return members_.empty(); }
  size_t Size() const { return members_.size(); }

  friend bool operator==(const TraceState&, const TraceState&) = default;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace nav::tracing
