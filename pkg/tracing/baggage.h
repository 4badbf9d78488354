// W3C Baggage: application key/value pairs that travel with a request across tasks and services.
// Immutable; changes return a new value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/context.h"
#include "libs/core/result.h"

namespace nav::tracing {

struct BaggageProperty {
  std::string key;
  std::optional<std::string> value;
  friend bool operator==(const BaggageProperty&, const BaggageProperty&) = default;
};

struct BaggageMember {
  std::string key;
  std::string value;  // decoded
  std::vector<BaggageProperty> properties;
  friend bool operator==(const BaggageMember&, const BaggageMember&) = default;
};

class Baggage {
 public:
  static constexpr size_t kMaxMembers = 180;
  static constexpr size_t kMaxBytesPerMember = 4096;
  static constexpr size_t kMaxBytes = 8192;

  // Parses a "baggage" header value; fails on any malformed member or when a limit is exceeded.
  // A key given twice keeps its last value.
  static core::Result<Baggage> Parse(std::string_view header);

  // The header value, values percent-encoded.
  std::string ToString() const;
  std::optional<BaggageMember> Member(std::string_view key) const;
  const std::vector<BaggageMember>& Members() const { return members_; }
  // Adds or replaces a member; fails on an invalid key or property or when limits are exceeded.
  core::Result<Baggage> SetMember(BaggageMember member) const;
  Baggage DeleteMember(std::string_view key) const;
  bool Empty() const { return members_.empty(); }

  friend bool operator==(const Baggage&, const Baggage&) = default;

 private:
  std::vector<BaggageMember> members_;
};

core::Context ContextWithBaggage(const core::Context& ctx, Baggage baggage);
// The context's baggage; empty when it holds none.
Baggage BaggageFromContext(const core::Context& ctx);

}  // namespace nav::tracing
