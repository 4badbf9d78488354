#include "libs/chainmonitoring/http/asyncserver/measure.h"

#include <utility>

namespace chainmonitoring::http::asyncserver {

async::Middleware Measure(std::shared_ptr<Middleware> middleware, core::Clock& clock) {
  return [middleware = std::move(middleware), &clock](async::HandlerFunc next) -> async::HandlerFunc {
    return [middleware, &clock, next = std::move(next)](async::ResponseWriter& w, const async::Request& r) {
      const core::TimePoint start = clock.Now();
      next(w, r);
      middleware->Record({r.Method(), r.Path(), w.Status(), clock.Now() - start});
    };
  };
}

}  // namespace chainmonitoring::http::asyncserver
