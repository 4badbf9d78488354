// The process-wide text-map propagator: how a trace context travels in string maps (queue
// envelopes, message annotations, HTTP headers). A no-op until tracing installs a real one.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "libs/core/context.h"

namespace core {

using Carrier = std::map<std::string, std::string>;

class TextMapPropagator {
 public:
  virtual ~TextMapPropagator() = default;
  // Writes the trace context (and baggage) of `ctx` into `carrier`.
  virtual void Inject(const core::Context& ctx, Carrier& carrier) const = 0;
  // A context derived from `ctx` holding the trace context found in `carrier`; `ctx` itself when
  // the carrier holds none.
  virtual core::Context Extract(const core::Context& ctx, const Carrier& carrier) const = 0;
};

// Read and replaced atomically; the default injects nothing and extracts nothing.
std::shared_ptr<const TextMapPropagator> GetTextMapPropagator();
void SetTextMapPropagator(std::shared_ptr<const TextMapPropagator> propagator);

}  // namespace core
