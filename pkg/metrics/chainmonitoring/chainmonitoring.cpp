/*
 * Stores and reads a metric title in a call's context, and builds the metric name for ok/nok
 * counts; the two do not depend on each other.
 */
#include "pkg/metrics/chainmonitoring/chainmonitoring.h"

#include <utility>

#include "libs/chainmonitoring/chainmonitoring.h"

namespace nav::metrics::chainmonitoring {
namespace {

const core::ContextKey<std::string> kMetricsTitleKey{"metricsTitle"};

}  // namespace

core::Context ContextWithMetricsTitle(const core::Context& ctx, std::string title) {
  return ctx.WithValue(kMetricsTitleKey, std::move(title));
}

std::optional<std::string> MetricsTitleFromContext(const core::Context& ctx) {
  const std::string* title = ctx.Value(kMetricsTitleKey);
  // Copies the title, so the result does not depend on the context's lifetime.
  return title ? std::optional<std::string>(*title) : std::nullopt;
}

void MeterOK(bool ok, const std::vector<std::string>& identifiers) {
  if (identifiers.size() < 2) return;
  std::string subtitle;
  // {"A", "b", "c"} with ok false gives title "A" and subtitle "b_c_nok".
  for (size_t i = 1; i < identifiers.size(); ++i) subtitle += identifiers[i] + "_";
  subtitle += ok ? "ok" : "nok";
  if (auto rate = ::chainmonitoring::Rate(identifiers[0], subtitle)) rate->Increment();
}

}  // namespace nav::metrics::chainmonitoring
