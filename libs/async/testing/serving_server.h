// Test helper: an HTTP server on a free loopback port that serves on a thread of its own from
// construction until Shutdown or destruction. The destructor shuts it down and joins the thread, so a
// test that ends early on a failed assertion fails rather than hanging or aborting the binary.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "libs/async/handler.h"
#include "libs/async/server.h"
#include "libs/core/error.h"

namespace async::testing {

class ServingServer {
 public:
  explicit ServingServer(HandlerFunc handler, ServerOptions options = {});
  ~ServingServer();
  ServingServer(const ServingServer&) = delete;
  ServingServer& operator=(const ServingServer&) = delete;

  // Why the server could not listen; while it is set, nothing is served.
  const core::Error& ListenError() const { return listen_error_; }
  uint16_t Port() const { return server_.Port(); }

  // Shuts the server down, waiting at most `limit` for requests in progress, and joins the serving
  // thread; returns Shutdown's error. Later calls do nothing and return no error.
  core::Error Shutdown(std::chrono::nanoseconds limit = std::chrono::seconds(5));

 private:
  Server server_;
  core::Error listen_error_;
  std::thread serving_;
};

}  // namespace async::testing
