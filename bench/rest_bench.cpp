// Latency of one REST publication: a state sent through an event sender and its REST handler (span,
// breaker, metering, JSON encoding, the shared HTTP client) as a PUT to a sink on loopback that
// answers 204, measured from SendNow until the response was read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/latency.h"
#include "libs/async/testing/recording_server.h"
#include "pkg/circuitbreaker/circuit_breaker.h"
#include "pkg/itclient/http_client.h"
#include "pkg/sender/rest.h"
#include "pkg/sender/sender.h"

namespace {

using namespace std::chrono_literals;

// About the size of an on-board GNSS document.
struct GNSSDocument {
  double latitude = 47.37817234;
  double longitude = 8.54022345;
  double altitude = 408.2;
  double heading = 271.5;
  double speed = 12.75;
  int satellites = 11;
};
void to_json(nlohmann::ordered_json& j, const GNSSDocument& d) {
  j = nlohmann::ordered_json{{"timeOfMeasurement", "2024-05-01T12:00:00.123Z"},
                             {"latitude", d.latitude},
                             {"longitude", d.longitude},
                             {"altitude", d.altitude},
                             {"heading", d.heading},
                             {"speedOverGround", d.speed},
                             {"fixQuality", "FIX_QUALITY_GPS"},
                             {"fixType", "FIX_TYPE_3D"},
                             {"numberOfSatellites", d.satellites},
                             {"hdop", 0.9},
                             {"antenna", "GNSS1"},
                             {"reliable", true}};
}

void BM_RESTPut(benchmark::State& state) {
  async::testing::RecordingServer sink({}, 204);  // answers as the IT endpoint does
  nav::circuitbreaker::Options breaker = nav::circuitbreaker::DefaultOptions();
  nav::sender::RESTOptions options{&breaker, std::make_shared<nav::itclient::HTTPClient>(5s), sink.URL("/v1/gnssdata"), "PUT"};
  auto handler = nav::sender::NewRESTHandler<GNSSDocument>("IT GNSS", &options);
  if (!handler.ok()) {
    state.SkipWithError(handler.error().Text().c_str());
    return;
  }
  auto sender = nav::sender::NewEventSender<GNSSDocument>({*handler});
  if (!sender.ok()) {
    state.SkipWithError(sender.error().Text().c_str());
    return;
  }
  auto ctx = core::Context::Background();
  GNSSDocument document;
  nav::bench::MeasureLatency(state, [&] {
    document.heading += 0.5;
    return (*sender)->SendNow(ctx, document);
  });
}
BENCHMARK(BM_RESTPut)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
