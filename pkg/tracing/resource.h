// The resource: attributes describing the process that produced the spans (service name and
// version), exported once per batch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/result.h"
#include "pkg/tracing/attribute.h"

namespace nav::tracing {

class Resource {
 public:
  Resource() = default;
  explicit Resource(Attributes attributes);

  const Attributes& GetAttributes() const { return attributes_; }
  std::optional<AttributeValue> Get(std::string_view key) const;
  // This resource with the attributes of `overrides` added; on a shared key `overrides` wins.
  Resource Merge(const Resource& overrides) const;

 private:
  Attributes attributes_;  // unique keys, in insertion order
};

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
std::optional<std::string> LookupEnv(const std::string& name);

// The attributes of the standard resource variables: OTEL_RESOURCE_ATTRIBUTES
// ("key=value,key=value", values percent-decoded) and OTEL_SERVICE_NAME (as service.name, winning
// over the former). Fails on a malformed list.
core::Result<Resource> ResourceFromEnv(const EnvLookup& lookup = LookupEnv);

// Decodes %XX escapes; fails on a truncated or non-hex escape.
core::Result<std::string> PercentDecode(std::string_view text);

}  // namespace nav::tracing
