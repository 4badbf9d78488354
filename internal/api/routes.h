// Route assembly of the service's HTTP API: the diagnostics when asked for, and the input
// handlers' routes behind CORS, request measurement and a server span per request.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/debug.h"
#include "internal/api/http_handler.h"
#include "libs/core/error.h"
#include "libs/qvhealth/router.h"

namespace nav::api {

// Title under which the handler routes' request durations are measured.
inline constexpr const char* kMeasurementTitle = "FromRS_DIO2";

// A read-only route answered on GET (the status page and its document): behind the same CORS settings
// as the handler routes, but neither measured nor traced, since a page polling once a second would
// flood both.
struct PageRoute {
  std::string path;
  std::string name;
  async::HandlerFunc handler;
};

// Serves the Prometheus registry at GET "/metrics". With `debug`, mounts the diagnostics at "/debug". With handlers, builds one route group whose
// middleware is CORS, measurement and tracing (span "<service>.api"), lets every handler register
// in list order, and registers the group. `pages` go into a group of their own behind CORS alone.
// Returns the router and the registration error.
qvhealth::RouterSetup AddRoutes(
    std::shared_ptr<qvhealth::Router> router, const std::vector<std::shared_ptr<HTTPHandler>>& handlers, bool debug,
    DebugInfo debug_info = {}, const std::vector<PageRoute>& pages = {});

}  // namespace nav::api
