/*
 * Brings up the service and the simulator for process tests in steps that build on each other.
 * StartSimulator yields the ports, AddAntennas writes them into the map from ServiceEnvironment,
 * and StartService launches with that map. The addresses must be in place before the launch,
 * because a child's environment is fixed when it starts.
 */
#include "tests/support/service.h"

#include <thread>

#include "libs/async/testing/client.h"

namespace nav::testing {

std::map<std::string, std::string> ServiceEnvironment(const std::string& variant, const std::string& rsu,
                                                      const std::filesystem::path& dir, int api_port,
                                                      const std::string& amqp_url) {
  std::filesystem::create_directories(dir / "masterdata");
  std::filesystem::create_directories(dir / "spool");
  std::map<std::string, std::string> environment{
      {"KAVO_RSU_TYPE", variant},
      {"KAVO_RSU_NR", rsu},
      {"MASTERDATA_PATH", dir / "masterdata"},
      {"METRICS_SPOOLDIRECTORY", dir / "spool"},
      {"NAVIGATION__API__PORT", std::to_string(api_port)},
      {"NAVIGATION__HOSTS__AMQP__AUTHENTICATION", "ANONYMOUS"},
  };
  if (!amqp_url.empty()) environment["AMQP_URL"] = amqp_url;
  return environment;
}

bool StartService(std::unique_ptr<ChildProcess>& service, const std::string& binary,
                  const std::map<std::string, std::string>& environment) {
  // The new child starts before one already held in `service` is destroyed. After a failed start
  // the child stays there, so its lines can still be read.
  service = std::make_unique<ChildProcess>(std::vector<std::string>{binary}, environment);
  return service->WaitForLine(kServiceStarted, std::chrono::seconds(20));
}

bool AwaitLivez(int api_port, std::chrono::milliseconds timeout) {
  // Any HTTP answer counts, whatever its status. At least one request is made even with a zero
  // timeout.
  for (auto until = std::chrono::steady_clock::now() + timeout;
       !async::testing::Do(static_cast<uint16_t>(api_port), "GET", "/livez").ok();) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Simulator StartSimulator(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> argv{binary, "--port1", "0", "--port2", "0", "--rate", "10"};
  argv.insert(argv.end(), args.begin(), args.end());
  Simulator simulator;
  simulator.process = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{});
  // The order of the two announcements does not matter, since each wait scans the lines from the
  // first.
  simulator.port1 = AnnouncedPort(*simulator.process, "GNSS1");
  simulator.port2 = AnnouncedPort(*simulator.process, "GNSS2");
  return simulator;
}

void AddAntennas(std::map<std::string, std::string>& environment, const Simulator& simulator) {
  environment["NAVIGATION__HAL__CCU__GNSS1__ADDRESS"] = "127.0.0.1:" + std::to_string(simulator.port1);
  environment["NAVIGATION__HAL__CCU__GNSS2__ADDRESS"] = "127.0.0.1:" + std::to_string(simulator.port2);
}

}  // namespace nav::testing
