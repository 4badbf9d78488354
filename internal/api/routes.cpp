#include "internal/api/routes.h"

#include <fmt/format.h>

#include <set>
#include <string>

#include "internal/api/cors.h"
#include "internal/api/metrics.h"
#include "libs/chainmonitoring/http/asyncserver/measure.h"
#include "pkg/tracing/httptrace/server.h"
#include "pkg/tracing/tracer.h"

namespace nav::api {

namespace {

// Browsers ask before a cross-origin PUT or a request with extra headers, also on a path that was
// registered only for GET. Such a path gets an OPTIONS route of its own: CORS answers the preflight
// in front of it, and a plain OPTIONS request still learns which methods the path has.
void AddPreflightRoutes(qvhealth::RouteGroup& group) {
  std::vector<std::pair<std::string, std::string>> missing;  // pattern, allowed methods
  for (const auto& [pattern, methods] : group.HandlerRoutes()) {
    if (methods.contains("OPTIONS")) continue;
    std::set<std::string> allowed;
    for (const auto& [method, route] : methods) allowed.insert(method);
    if (allowed.contains("GET")) allowed.insert("HEAD");  // the router answers HEAD with the GET route
    std::string allow;
    for (const std::string& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
    missing.emplace_back(pattern, allow);
  }
  for (const auto& [pattern, allow] : missing) {
    group.WithHandlerFunc(pattern, "OPTIONS", "", [allow = allow](async::ResponseWriter& w, const async::Request&) {
      w.Headers().Set("Allow", allow);
      w.WriteHeader(405);
    });
  }
}

}  // namespace

qvhealth::RouterSetup AddRoutes(
    std::shared_ptr<qvhealth::Router> router, const std::vector<std::shared_ptr<HTTPHandler>>& handlers, bool debug,
    DebugInfo debug_info, const std::vector<PageRoute>& pages) {
  if (!router) return {router, core::New("no router to add the API routes to")};
  qvhealth::RouteGroup scrape;
  scrape.WithHandlerFunc(kMetricsPath, "GET", "metrics", MetricsHandler());
  if (auto err = router->RegisterGroup(scrape)) return {router, err};
  if (debug) router->Mount("/debug", DebugHandler(std::move(debug_info)));
  if (!pages.empty()) {
    qvhealth::RouteGroup page_group;
    page_group.WithMiddleware({Cors()});
    for (const auto& page : pages) page_group.WithHandlerFunc(page.path, "GET", page.name, page.handler);
    AddPreflightRoutes(page_group);
    if (auto err = router->RegisterGroup(page_group)) return {router, err};
  }
  if (handlers.empty()) return {router, {}};

  auto recorder = chainmonitoring::http::NewMiddleware(kMeasurementTitle);
  if (!recorder.ok()) return {router, recorder.error()};
  qvhealth::RouteGroup group;
  group.WithMiddleware({
      Cors(),
      chainmonitoring::http::asyncserver::Measure(*recorder),
      tracing::httptrace::ServerMiddleware(tracing::Tracer("api"), fmt::format("{}.api", router->ServiceName())),
  });
  for (const auto& handler : handlers) {
    if (handler) handler->Register(group, **recorder);
  }
  AddPreflightRoutes(group);
  if (auto err = router->RegisterGroup(group)) return {router, err};
  return {router, {}};
}

}  // namespace nav::api
