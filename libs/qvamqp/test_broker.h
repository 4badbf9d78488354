// Test helper: a private Qpid Proton example intermediary on a loopback port of its own, which a
// test can kill and start again on the same port.
#pragma once

#include <sys/types.h>

#include <string>

#include "libs/core/error.h"

namespace qvamqp::testing {

class TestBroker {
 public:
  TestBroker();  // picks a free port; starts nothing
  ~TestBroker();
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  // Starts the broker (built once by scripts/build-proton-broker) and waits until it accepts.
  core::Error Start();
  // Kills the broker at once, as a crash would.
  void Kill();
  // Stops the broker (SIGSTOP) with its connections open, as a hung host would; Thaw continues it.
  void Freeze();
  void Thaw();
  std::string URL() const { return "amqp://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace qvamqp::testing
