// Settings shared by the OTLP exporters: the collector endpoint, extra headers, the time limit of
// one request and the retry policy, with the standard OTLP environment variables applied.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/error.h"
#include "pkg/tracing/resource.h"

namespace nav::tracing {

// Retries of a failed export with exponential back-off (factor 1.5, jitter of half the interval).
struct RetryPolicy {
  bool enabled = true;
  std::chrono::nanoseconds initial_interval = std::chrono::seconds(5);
  std::chrono::nanoseconds max_interval = std::chrono::seconds(30);
  std::chrono::nanoseconds max_elapsed = std::chrono::minutes(1);
};

struct OtlpExporterOptions {
  // host:port; a leading "http://" is ignored and "https://" asks for TLS.
  std::string endpoint;
  std::map<std::string, std::string> headers;
  std::chrono::nanoseconds timeout = std::chrono::seconds(10);
  RetryPolicy retry;
  core::Clock* clock = &core::SystemClock();  // waits between retries
};

// `endpoint` with the headers of OTEL_EXPORTER_OTLP_TRACES_HEADERS (else OTEL_EXPORTER_OTLP_HEADERS,
// "key=value,..." percent-decoded) and the time limit in milliseconds of
// OTEL_EXPORTER_OTLP_TRACES_TIMEOUT (else OTEL_EXPORTER_OTLP_TIMEOUT). Malformed values are ignored.
OtlpExporterOptions OtlpOptionsFromEnv(std::string endpoint, const EnvLookup& lookup = LookupEnv);

struct Endpoint {
  std::string host_port;
  bool secure = false;
};
Endpoint ParseEndpoint(std::string_view endpoint);

struct AttemptResult {
  core::Error err;
  bool retryable = false;
  // The wait the server asked for (HTTP Retry-After), used instead of the back-off interval.
  std::optional<std::chrono::nanoseconds> retry_after;
};

// Runs `attempt` until it succeeds, fails for good, the policy's time is up or `ctx` ends.
core::Error RetryWithBackoff(const core::Context& ctx, const RetryPolicy& policy, core::Clock& clock,
                             const std::function<AttemptResult()>& attempt);

}  // namespace nav::tracing
