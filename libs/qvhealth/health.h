// The three health handlers and the middleware in front of them.
#pragma once

#include <string>

#include "libs/async/handler.h"
#include "libs/qvhealth/router.h"

namespace qvhealth {

// 200 with {"service_name": ..., "readiness_conditions": {name: ready, ...}} as JSON.
async::HandlerFunc InfoHandler(std::string service_name);
// 200 with an empty body.
async::HandlerFunc LivenessHandler();
// 500 with an empty body while a condition is not ready, else 200.
async::HandlerFunc ReadinessHandler();
// Puts the router's readiness conditions into the request context.
async::Middleware ReadinessMiddleware(const Router& router);

}  // namespace qvhealth
