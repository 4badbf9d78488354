// The tracing block of the configuration.
#pragma once

#include <string>

namespace nav::tracing {

struct Config {
  bool enabled = false;
  std::string service;
  std::string version;
  std::string address;  // OTLP collector host:port; the OTEL_EXPORTER_OTLP_* variables win over it
};

}  // namespace nav::tracing
