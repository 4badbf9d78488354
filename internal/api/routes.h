// Route assembly of the service's HTTP API: the diagnostics when asked for, and the input
// handlers' routes behind CORS, request measurement and a server span per request.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "internal/api/debug.h"
#include "internal/api/http_handler.h"
#include "libs/core/error.h"
#include "libs/qvhealth/router.h"

namespace nav::api {

// Title under which the handler routes' request durations are measured.
inline constexpr const char* kMeasurementTitle = "FromRS_DIO2";

// Serves the Prometheus registry at GET "/metrics". With `debug`, mounts the diagnostics at "/debug". With handlers, builds one route group whose
// middleware is CORS, measurement and tracing (span "<service>.api"), lets every handler register
// in list order, and registers the group. Returns the router and the registration error.
qvhealth::RouterSetup AddRoutes(
    std::shared_ptr<qvhealth::Router> router, const std::vector<std::shared_ptr<HTTPHandler>>& handlers, bool debug,
    DebugInfo debug_info = {});

}  // namespace nav::api
