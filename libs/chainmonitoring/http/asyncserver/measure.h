// The request measurement as a middleware of the service's HTTP server: times the rest of the
// chain and reports method, path, status and duration of every request that reaches it.
#pragma once

#include <memory>

#include "libs/async/handler.h"
#include "libs/chainmonitoring/http/middleware.h"
#include "libs/core/clock.h"

namespace chainmonitoring::http::asyncserver {

// Put it in a route group's chain, so only routed requests are measured.
async::Middleware Measure(std::shared_ptr<Middleware> middleware, core::Clock& clock = core::SystemClock());

}  // namespace chainmonitoring::http::asyncserver
