// The HTTP side of the status page: GET "/status" answers the page, GET "/status.json" the board's
// document. Both are cheap for the service whatever the number of clients: the page is a constant,
// and the document is rendered at most once per kDocumentRefresh and shared. A client that stops
// reading only fills its own socket; the server's write time limit then drops it.
#pragma once

#include <memory>

#include "internal/status/board.h"
#include "libs/async/handler.h"

namespace nav::status {

inline constexpr char kPagePath[] = "/status";
inline constexpr char kDocumentPath[] = "/status.json";

async::HandlerFunc PageHandler();
async::HandlerFunc DocumentHandler(std::shared_ptr<Board> board);

}  // namespace nav::status
