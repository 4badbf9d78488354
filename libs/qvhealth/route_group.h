// A route group: routes (pattern, method, name, handler, the route's own middleware) that share a
// middleware chain. Built up front, then handed to Router::RegisterGroup.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/async/handler.h"
#include "libs/core/error.h"

namespace qvhealth {

// "route group validation error": every validation error wraps it.
extern const core::Error ErrRouteGroupValidation;

class RouteGroup {
 public:
  struct HandlerRoute {
    std::string name;
    std::shared_ptr<async::Handler> handler;
    async::HandlerFunc handler_func;
    std::vector<async::Middleware> middleware;
  };
  // Pattern -> method -> route.
  using Routes = std::map<std::string, std::map<std::string, HandlerRoute>>;

  // Adds or replaces the route `pattern` + `method`; does nothing for an absent handler.
  // Patterns are paths whose segments may be parameters ("/v1/items/{id}"); a last segment "*"
  // matches the rest of the path.
  RouteGroup& WithHandler(const std::string& pattern, const std::string& method, const std::string& name,
                          std::shared_ptr<async::Handler> handler, std::vector<async::Middleware> middleware = {});
  RouteGroup& WithHandlerFunc(const std::string& pattern, const std::string& method, const std::string& name,
                              async::HandlerFunc handler, std::vector<async::Middleware> middleware = {});
  // Appends to the group's middleware; the first one sees a request first.
  RouteGroup& WithMiddleware(std::vector<async::Middleware> middleware);
  RouteGroup& WithMiddleware(async::Middleware middleware);

  // Errors: "route group validation error: nil object" (for `group` null), "...: no routes
  // supplied", "...: no handler or handlerFunc for route[<pattern> - <method>]".
  static core::Error Validate(const RouteGroup* group);
  core::Error Validate() const { return Validate(this); }

  const Routes& HandlerRoutes() const { return handler_routes_; }
  const std::vector<async::Middleware>& Middleware() const { return middleware_; }

 private:
  Routes handler_routes_;
  std::vector<async::Middleware> middleware_;
};

}  // namespace qvhealth
