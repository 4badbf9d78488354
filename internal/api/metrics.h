// The Prometheus scrape endpoint: the process registry in the text exposition format.
#pragma once

#include "libs/async/handler.h"

namespace nav::api {

inline constexpr const char* kMetricsPath = "/metrics";

async::HandlerFunc MetricsHandler();

}  // namespace nav::api
