// The service's use of chain monitoring: the metric title that travels with a call's context, and
// the ok/nok counters that senders, receivers and clients increment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/core/context.h"

namespace nav::metrics::chainmonitoring {

// A context that carries `title` for the chain-monitoring metrics of the call.
core::Context ContextWithMetricsTitle(const core::Context& ctx, std::string title);

// The title the context carries, if any.
std::optional<std::string> MetricsTitleFromContext(const core::Context& ctx);

// Increments by one the rate metric whose title is identifiers[0] and whose subtitle is the other
// identifiers followed by "ok" or "nok", joined with "_": (true, {"AMQPGNSS_Sender", "send"})
// counts AMQPGNSS_Sender,send_ok. Fewer than two identifiers count nothing.
void MeterOK(bool ok, const std::vector<std::string>& identifiers);

}  // namespace nav::metrics::chainmonitoring
