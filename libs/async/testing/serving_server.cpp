#include "libs/async/testing/serving_server.h"

#include <utility>

#include "libs/core/context.h"

namespace async::testing {

ServingServer::ServingServer(HandlerFunc handler, ServerOptions options)
    : server_("127.0.0.1", 0, std::move(handler), options), listen_error_(server_.Listen()) {
  if (!listen_error_) serving_ = std::thread([this] { (void)server_.Serve(); });
}

ServingServer::~ServingServer() { (void)Shutdown(); }

core::Error ServingServer::Shutdown(std::chrono::nanoseconds limit) {
  if (!serving_.joinable()) return {};
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), limit);
  core::Error err = server_.Shutdown(ctx);
  cancel();
  serving_.join();
  return err;
}

}  // namespace async::testing
