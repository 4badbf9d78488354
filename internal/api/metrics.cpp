/*
 * Answers each scrape by collecting the default registry anew and serializing it fully in memory
 * before any of the response is written.
 */
#include "internal/api/metrics.h"

#include <prometheus/text_serializer.h>

#include "pkg/metrics/prometheus/prometheus.h"

namespace nav::api {

async::HandlerFunc MetricsHandler() {
  return [](async::ResponseWriter& w, const async::Request&) {
    std::string text = ::prometheus::TextSerializer().Serialize(metrics::prometheus::DefaultRegistry()->Collect());
    w.Headers().Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
    w.WriteHeader(200);
    w.Write(text);
  };
}

}  // namespace nav::api
