#include "internal/status/routes.h"

#include "internal/status/page.h"

namespace nav::status {

async::HandlerFunc PageHandler() {
  return [](async::ResponseWriter& w, const async::Request&) {
    w.Headers().Set("Content-Type", "text/html; charset=utf-8");
    w.Headers().Set("Cache-Control", "no-store");
    // The page may only talk to the service that served it, and load nothing from anywhere.
    w.Headers().Set("Content-Security-Policy",
                    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                    "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'");
    w.Headers().Set("X-Content-Type-Options", "nosniff");
    w.Write(Page());
  };
}

async::HandlerFunc DocumentHandler(std::shared_ptr<Board> board) {
  return [board = std::move(board)](async::ResponseWriter& w, const async::Request&) {
    w.Headers().Set("Content-Type", "application/json");
    w.Headers().Set("Cache-Control", "no-store");
    w.Headers().Set("X-Content-Type-Options", "nosniff");
    w.Write(board->DocumentText());
  };
}

}  // namespace nav::status
