// The KESTO TCMS speed source against Debian's snmpd on loopback (scripts/test-peers, or
// scripts/snmp-agent with NAV_TEST_SNMP_ADDRESS, NAV_TEST_SNMP_STATE and NAV_TEST_SNMP_PID set):
//   BM_PollToQueue: one poll, from the tick through the GET of both objects, the agent's answer, the
//     conversion and the speed action to the measurement on the speed queue (median and p99).
//   BM_Get: the GET alone, on the same session.
//   BM_FrozenAgent: 100 polls of an agent that does not answer (SIGSTOP), each timing out; reports
//     the growth of threads, descriptors and resident memory over them (all should stay at 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/latency.h"
#include "internal/hal/kesto_tcms/speed.h"
#include "libs/chainmonitoring/chainmonitoring.h"
#include "libs/log/log.h"
#include "pkg/easysnmp/client.h"
#include "pkg/easysnmp/subscriber.h"
#include "pkg/easysnmp/testing/agent.h"

namespace {

using namespace std::chrono_literals;
using nav::easysnmp::testing::Agent;

// One subscriber polling the agent on a fake clock: each Advance is one poll.
struct Poller {
  explicit Poller(const Agent& agent, core::Duration timeout, uint32_t closed_max_errors = 1) {
    config.Address = agent.Address();
    config.Interval = 1s;
    config.Timeout = timeout;
    config.MIBDirectory = NAV_MIB_DIR;
    config.CircuitBreaker = {1s, 0s, 1, closed_max_errors};
    std::tie(ctx, stop) = core::WithCancel(core::Context::Background());
    nav::hal::kesto_tcms::subscribeToSpeedValues(subscriber, queue, clock);
    task = std::thread([this] { error = subscriber.Start(ctx, config); });
    while (clock.Tickers() == 0 && !error) std::this_thread::sleep_for(1ms);
  }
  ~Poller() {
    stop();
    task.join();
  }

  nav::easysnmp::Config config;
  core::FakeClock clock;
  nav::easysnmp::Subscriber subscriber{clock};
  nav::model::speed::MeasurementQueue queue =
      core::MakeChannel<nav::tracing::Envelope<nav::model::speed::Measurement>>(20);
  core::Context ctx;
  std::function<void()> stop;
  std::thread task;
  core::Error error;
};

std::optional<Agent> AgentOrSkip(benchmark::State& state) {
  auto agent = Agent::FromEnvironment();
  if (!agent) state.SkipWithError("NAV_TEST_SNMP_ADDRESS is not set: start scripts/test-peers");
  return agent;
}

void BM_PollToQueue(benchmark::State& state) {
  auto agent = AgentOrSkip(state);
  if (!agent) return;
  agent->ServeSpeed("integer", "1", "string", "80.5");
  Poller poller(*agent, 500ms);
  nav::bench::MeasureLatency(state, [&]() -> core::Error {
    poller.clock.Advance(1s);
    if (!poller.queue->RecvFor(poller.ctx, 5s)) return core::New("no measurement within 5 s");
    return {};
  });
}
BENCHMARK(BM_PollToQueue)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Get(benchmark::State& state) {
  auto agent = AgentOrSkip(state);
  if (!agent) return;
  agent->ServeSpeed("integer", "1", "string", "80.5");
  nav::easysnmp::Client client({agent->Address(), 500ms, "public"});
  if (core::Error err = client.Connect()) {
    state.SkipWithError(err.Text().c_str());
    return;
  }
  const std::vector<std::string> oids{nav::easysnmp::testing::kValidOID, nav::easysnmp::testing::kSpeedOID};
  nav::bench::MeasureLatency(state, [&] { return client.Get(oids).error(); });
}
BENCHMARK(BM_Get)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

size_t Entries(const char* directory) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
  return n;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

uint64_t ReadFailures() {
  auto rate = chainmonitoring::Rate("SNMPClient", "read_nok");
  return rate ? rate->GetValue() : 0;
}

void BM_FrozenAgent(benchmark::State& state) {
  auto agent = AgentOrSkip(state);
  if (!agent) return;
  agent->ServeSpeed("integer", "1", "string", "80.5");
  structlog::StandardLogger().SetLevel(structlog::Level::kFatal);  // not 110 lines of the same failure
  Poller poller(*agent, 10ms, 1'000'000);  // the breaker never opens: every tick is a failed poll
  poller.clock.Advance(1s);
  (void)poller.queue->RecvFor(poller.ctx, 5s);
  agent->Stop();
  auto poll_once = [&] {
    const uint64_t before = ReadFailures();
    poller.clock.Advance(1s);
    while (ReadFailures() == before) std::this_thread::sleep_for(1ms);
  };
  for (int i = 0; i < 10; ++i) poll_once();  // first failures settle the log and metric allocations
  const size_t threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
  const long resident = ResidentKiB();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) poll_once();
  }
  state.counters["thread_growth"] = static_cast<double>(Entries("/proc/self/task")) - static_cast<double>(threads);
  state.counters["fd_growth"] = static_cast<double>(Entries("/proc/self/fd")) - static_cast<double>(descriptors);
  state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - resident);
  agent->Continue();
}
BENCHMARK(BM_FrozenAgent)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
