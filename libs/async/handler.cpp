#include "libs/async/handler.h"

namespace async {

HandlerFunc ToHandlerFunc(std::shared_ptr<Handler> handler) {
  return [handler = std::move(handler)](ResponseWriter& w, const Request& r) { handler->ServeHTTP(w, r); };
}

HandlerFunc Chain(const std::vector<Middleware>& middleware, HandlerFunc handler) {
  for (auto it = middleware.rbegin(); it != middleware.rend(); ++it) {
    if (*it) handler = (*it)(std::move(handler));
  }
  return handler;
}

}  // namespace async
