// GET /livez while 100 DIO2 requests wait on a full doors-locked queue: the service's HTTP server
// with the DIO2 handler in front of a queue that nobody reads, as when the doors-locked flow is held
// up. Each iteration is one GET /livez on a fresh connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "internal/hal/dio2/handler.h"
#include "libs/async/server.h"
#include "libs/async/testing/client.h"

namespace {

void BM_LivezWhileDIO2RequestsWait(benchmark::State& state) {
  using namespace nav::hal::dio2;
  auto doors = core::MakeChannel<nav::tracing::Envelope<std::vector<nav::model::doorslocked::Measurement>>>(1);
  (void)doors->TrySend(nav::tracing::NewEnvelope(core::Context::Background(),
                                                 std::vector<nav::model::doorslocked::Measurement>{}));
  auto nearstop = core::MakeChannel<nav::tracing::Envelope<nav::model::nearstop::Measurement>>(100);
  auto handler = NewDIO2Handler(doors, nearstop);
  async::Server server("127.0.0.1", 0, [handler](async::ResponseWriter& w, const async::Request& r) {
    if (r.Path() == "/livez") {
      w.Write("ok");
      return;
    }
    handler->ServeHTTP(w, r);
  });
  if (core::Error err = server.Listen()) {
    state.SkipWithError(err.Text().c_str());
    return;
  }
  std::thread serving([&server] { (void)server.Serve(); });
  const auto port = static_cast<uint16_t>(server.Port());

  const std::string body = R"({"StateDeterminations":[{"name":"DIO0","value":"1","validity":"1"}]})";
  std::vector<async::testing::Connection> waiting;
  for (int i = 0; i < 100; ++i) {
    auto connection = async::testing::Connection::Dial(port);
    if (!connection.ok() ||
        connection->Send(async::testing::FormatRequest("PUT", "/v1/statedetermination", body))) {
      state.SkipWithError("cannot send a DIO2 request");
      break;
    }
    waiting.push_back(std::move(*connection));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all 100 are waiting on the queue

  for (auto _ : state) {
    auto connection = async::testing::Connection::Dial(port);
    if (!connection.ok()) {
      state.SkipWithError("cannot connect");
      break;
    }
    auto response = connection->Do("GET", "/livez");
    if (!response.ok() || response->status != 200) {
      state.SkipWithError("/livez did not answer 200");
      break;
    }
  }
  state.counters["waiting_dio2_requests"] = static_cast<double>(waiting.size());
  // After a second the waiting requests' contexts are cancelled and they end.
  auto [limit, cancel] = core::WithTimeout(core::Context::Background(), std::chrono::seconds(1));
  (void)server.Shutdown(limit);
  cancel();
  serving.join();
}
BENCHMARK(BM_LivezWhileDIO2RequestsWait)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
