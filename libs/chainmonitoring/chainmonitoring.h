// The process-wide chain-monitoring store and spooler, and the operations every package records
// its metrics with. Metrics are filed under the check name of the configured service (under the
// placeholder "{{.Service}}" until the spooler is configured).
//
//   if (auto rate = chainmonitoring::Rate("CCUTCPClient", "GNSS1_connect_ok")) rate->Increment();
#pragma once

#include <memory>
#include <string>

#include "libs/chainmonitoring/config.h"
#include "libs/chainmonitoring/histogram.h"
#include "libs/chainmonitoring/metric.h"
#include "libs/chainmonitoring/spooler.h"
#include "libs/chainmonitoring/store.h"
#include "libs/core/context.h"
#include "libs/core/task.h"
#include "libs/log/log.h"

namespace chainmonitoring {

// The process-wide instances; never destroyed.
Store& DefaultStore();
Spooler& DefaultSpooler();

// Gives the library the logger it writes with.
void SetLogger(structlog::Entry logger);

inline core::Error Configure(const Config& config) { return DefaultSpooler().Configure(config); }
inline core::Error Start(const core::Context& ctx, core::TaskGroup* group) {
  return DefaultSpooler().Start(ctx, group);
}
inline std::string GetService() { return DefaultSpooler().GetService(); }

// Get-or-create under the current check name; null (and an error-level log line) for a title or
// subtitle with characters outside A-Z, a-z, 0-9, "_", "-" and ".".
std::shared_ptr<GaugeMetric> Gauge(const std::string& title, const std::string& subtitle);
std::shared_ptr<RateMetric> Rate(const std::string& title, const std::string& subtitle);
std::shared_ptr<StringMetric> String(const std::string& title, const std::string& subtitle);
std::shared_ptr<StateMetric> State(const std::string& title, const std::string& subtitle);
std::shared_ptr<TimestampMetric> Timestamp(const std::string& title, const std::string& subtitle);
// A new histogram takes the spooler's aggregation interval as its window.
std::shared_ptr<HistogramMetric> Histogram(const std::string& title);
std::shared_ptr<HistogramMetric> HistogramWithCheck(const std::string& check, const std::string& title);

}  // namespace chainmonitoring
