// The contract of the service's input handlers (DIO2 state determinations, TCMS position): each
// adds its routes to the handler route group and lets the request measurement observe its paths.
#pragma once

#include "libs/chainmonitoring/http/middleware.h"
#include "libs/qvhealth/route_group.h"

namespace nav::api {

class HTTPHandler {
 public:
  virtual ~HTTPHandler() = default;
  // Adds the handler's routes (pattern, method, route name, handler) to `group` and each of its
  // path patterns to `measurement` (ObservePath), so that its requests are measured.
  virtual void Register(qvhealth::RouteGroup& group, chainmonitoring::http::Middleware& measurement) = 0;
};

}  // namespace nav::api
