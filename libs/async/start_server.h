// Starting the service's HTTP server as a counted background task.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "libs/async/handler.h"
#include "libs/async/server.h"
#include "libs/core/task.h"

namespace async {

struct StartOptions {
  ServerOptions server;
  // How long the shutdown function waits for requests in progress.
  std::chrono::nanoseconds shutdown_timeout = std::chrono::seconds(10);
};

// Listens on "host:port" (empty host: every interface) and serves `handler` on a task of its own.
// `group` counts the server from this call until the returned shutdown function has finished; the
// shutdown function stops the server gracefully. Calling it again does nothing.
std::function<void()> StartServer(core::TaskGroup& group, const std::string& host, uint16_t port, HandlerFunc handler,
                                  StartOptions options = {});

}  // namespace async
