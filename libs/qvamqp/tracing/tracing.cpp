#include "libs/qvamqp/tracing/tracing.h"

#include <proton/annotation_key.hpp>
#include <proton/codec/map.hpp>
#include <proton/message_id.hpp>
#include <proton/symbol.hpp>
#include <proton/value.hpp>

#include <map>
#include <string>

#include "libs/core/propagation.h"

namespace qvamqp::amqptrace {

void Inject(const core::Context& ctx, proton::message& message) {
  core::Carrier carrier;
  core::GetTextMapPropagator()->Inject(ctx, carrier);
  for (const auto& [key, value] : carrier) {
    if (key == "traceparent") {
      message.correlation_id(proton::message_id(value));
    } else {
      message.message_annotations().put(proton::symbol(kAnnotationPrefix + key), proton::value(value));
    }
  }
}

core::Context Extract(const core::Context& ctx, const proton::message& message) {
  proton::message_id correlation = message.correlation_id();
  if (correlation.type() != proton::STRING) return ctx;
  core::Carrier carrier;
  carrier["traceparent"] = proton::get<std::string>(correlation);
  const auto& annotations = message.message_annotations();
  if (!annotations.empty()) {
    std::map<proton::annotation_key, proton::value> entries;
    proton::get(annotations.value(), entries);
    const std::string prefix = kAnnotationPrefix;
    for (const auto& [key, value] : entries) {
      if (key.type() != proton::SYMBOL || value.type() != proton::STRING) continue;
      std::string name = proton::get<proton::symbol>(key);
      if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
      carrier[name.substr(prefix.size())] = proton::get<std::string>(value);
    }
  }
  return core::GetTextMapPropagator()->Extract(ctx, carrier);
}

}  // namespace qvamqp::amqptrace
