#include "libs/async/start_server.h"

#include <atomic>
#include <future>
#include <memory>

#include "libs/log/log.h"

namespace async {

std::function<void()> StartServer(core::TaskGroup& group, const std::string& host, uint16_t port, HandlerFunc handler,
                                  StartOptions options) {
  std::string address = fmt::format("{}:{}", host, port);
  structlog::Entry().Infof("HTTP interface starting on {}", address);
  auto server = std::make_shared<Server>(host, port, std::move(handler), options.server);

  group.Add(1);
  // Set once the serving task has written its last line; shutdown waits for it, so that line is
  // never lost to a process that ends right after shutdown.
  auto served = std::make_shared<std::promise<void>>();
  std::shared_future<void> serving_ended = served->get_future().share();
  core::Go("http-server", [server, served]() mutable {
    core::Error err;
    try {
      err = server->ListenAndServe();
    } catch (const std::exception& e) {
      err = core::Errorf("http server fault: {}", e.what());
    }
    // Let go before the end is signalled: otherwise this task may destroy the server after its
    // owner's shutdown returned, as late as the process's exit handlers.
    server.reset();
    if (!err.Is(ErrServerClosed)) structlog::Entry().WithError(err).Error("http server stopped unexpectedly");
    structlog::Entry().WithError(err).Info("http server stopped");
    served->set_value();
  });

  auto done = std::make_shared<std::atomic<bool>>(false);
  return [server, &group, done, serving_ended, timeout = options.shutdown_timeout] {
    if (done->exchange(true)) return;
    auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), timeout);
    if (auto err = server->Shutdown(ctx)) structlog::Entry().WithError(err).Errorf("http server shutdown error: {}", err);
    cancel();
    // Serving returns as soon as Shutdown has run; the limit only guards against a stuck task.
    serving_ended.wait_for(timeout);
    structlog::Entry().Info("http server shutdown complete");
    group.Done();
  };
}

}  // namespace async
