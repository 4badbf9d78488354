#include "libs/chainmonitoring/chainmonitoring.h"

#include <utility>

namespace chainmonitoring {

Store& DefaultStore() {
  static auto* store = new Store();
  return *store;
}

Spooler& DefaultSpooler() {
  static auto* spooler = new Spooler(DefaultStore());
  return *spooler;
}

void SetLogger(structlog::Entry logger) { DefaultStore().SetLogger(std::move(logger)); }

std::shared_ptr<GaugeMetric> Gauge(const std::string& title, const std::string& subtitle) {
  return DefaultStore().Gauge(GetService(), title, subtitle);
}

std::shared_ptr<RateMetric> Rate(const std::string& title, const std::string& subtitle) {
  return DefaultStore().Rate(GetService(), title, subtitle);
}

std::shared_ptr<StringMetric> String(const std::string& title, const std::string& subtitle) {
  return DefaultStore().String(GetService(), title, subtitle);
}

std::shared_ptr<StateMetric> State(const std::string& title, const std::string& subtitle) {
  return DefaultStore().State(GetService(), title, subtitle);
}

std::shared_ptr<TimestampMetric> Timestamp(const std::string& title, const std::string& subtitle) {
  return DefaultStore().Timestamp(GetService(), title, subtitle);
}

std::shared_ptr<HistogramMetric> Histogram(const std::string& title) { return HistogramWithCheck(GetService(), title); }

std::shared_ptr<HistogramMetric> HistogramWithCheck(const std::string& check, const std::string& title) {
  return DefaultStore().Histogram(check, title, DefaultSpooler().GetAggregationInterval());
}

}  // namespace chainmonitoring
