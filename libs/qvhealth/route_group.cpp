#include "libs/qvhealth/route_group.h"

namespace qvhealth {

const core::Error ErrRouteGroupValidation = core::New("route group validation error");

RouteGroup& RouteGroup::WithHandler(const std::string& pattern, const std::string& method, const std::string& name,
                                    std::shared_ptr<async::Handler> handler,
                                    std::vector<async::Middleware> middleware) {
  if (!handler) return *this;
  handler_routes_[pattern][method] = HandlerRoute{name, std::move(handler), nullptr, std::move(middleware)};
  return *this;
}

RouteGroup& RouteGroup::WithHandlerFunc(const std::string& pattern, const std::string& method,
                                        const std::string& name, async::HandlerFunc handler,
                                        std::vector<async::Middleware> middleware) {
  if (!handler) return *this;
  handler_routes_[pattern][method] = HandlerRoute{name, nullptr, std::move(handler), std::move(middleware)};
  return *this;
}

RouteGroup& RouteGroup::WithMiddleware(std::vector<async::Middleware> middleware) {
  for (auto& m : middleware) middleware_.push_back(std::move(m));
  return *this;
}

RouteGroup& RouteGroup::WithMiddleware(async::Middleware middleware) {
  middleware_.push_back(std::move(middleware));
  return *this;
}

core::Error RouteGroup::Validate(const RouteGroup* group) {
  if (group == nullptr) return core::Errorf("{}: nil object", ErrRouteGroupValidation);
  if (group->handler_routes_.empty()) return core::Errorf("{}: no routes supplied", ErrRouteGroupValidation);
  for (const auto& [pattern, methods] : group->handler_routes_) {
    for (const auto& [method, route] : methods) {
      if (!route.handler && !route.handler_func) {
        return core::Errorf("{}: no handler or handlerFunc for route[{} - {}]", ErrRouteGroupValidation, pattern,
                            method);
      }
      // Routing matches paths, which always begin with "/".
      if (!pattern.starts_with("/")) {
        return core::Errorf("{}: pattern must begin with \"/\" for route[{} - {}]", ErrRouteGroupValidation, pattern,
                            method);
      }
    }
  }
  return {};
}

}  // namespace qvhealth
