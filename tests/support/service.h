// The service and the CCU simulator as the process tests start them: the environment every test
// gives the service, the start line awaited, and the simulator's antennas on ports of its choice.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace nav::testing {

// The line the service writes once it has started.
inline constexpr char kServiceStarted[] = "QEL TMS Navigation service started.";

// What every process test gives the service: the variant (KAVO_RSU_TYPE), the RSU number, the
// masterdata and spool folders below `dir` (made here), the API port, anonymous login to the AMQP
// intermediary and, unless `amqp_url` is empty, the intermediary.
std::map<std::string, std::string> ServiceEnvironment(const std::string& variant, const std::string& rsu,
                                                      const std::filesystem::path& dir, int api_port,
                                                      const std::string& amqp_url);

// Starts the service `binary` with `environment` into `service`; false when it did not write its
// start line within 20 s.
bool StartService(std::unique_ptr<ChildProcess>& service, const std::string& binary,
                  const std::map<std::string, std::string>& environment);

// Waits until GET /livez on the API port answers (the server binds its port on a task of its own,
// a moment after the start line); false after `timeout`.
bool AwaitLivez(int api_port, std::chrono::milliseconds timeout);

// The CCU simulator with its two antennas on loopback ports of its choice; a port is -1 when the
// simulator did not announce it within 10 s.
struct Simulator {
  std::unique_ptr<ChildProcess> process;
  int port1 = -1;
  int port2 = -1;
};

// Starts the simulator `binary` at 10 Hz with `args` after the port and rate options.
Simulator StartSimulator(const std::string& binary, const std::vector<std::string>& args);

// The service's antenna addresses for `simulator`, added to `environment`.
void AddAntennas(std::map<std::string, std::string>& environment, const Simulator& simulator);

}  // namespace nav::testing
