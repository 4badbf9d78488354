#include "libs/qvamqp/test_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace qvamqp::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// The broker binary's path, building it when needed (tests run in the repository root).
std::string BrokerBinary() {
  FILE* out = popen("bash scripts/build-proton-broker", "r");
  if (out == nullptr) return {};
  char line[4096] = {};
  std::string path = fgets(line, sizeof line, out) != nullptr ? line : "";
  pclose(out);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

}  // namespace

TestBroker::TestBroker() : port_(FreePort()) {}

TestBroker::~TestBroker() { Kill(); }

core::Error TestBroker::Start() {
  static const std::string binary = BrokerBinary();
  if (binary.empty()) return core::New("cannot build the proton broker");
  std::string port = std::to_string(port_);
  const char* argv[] = {binary.c_str(), "127.0.0.1", port.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return core::Errorf("cannot start the proton broker: {}", rc);
  }
  for (int i = 0; i < 500; ++i) {
    if (Accepts(port_)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return core::New("the proton broker does not accept connections");
}

void TestBroker::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void TestBroker::Freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void TestBroker::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace qvamqp::testing
