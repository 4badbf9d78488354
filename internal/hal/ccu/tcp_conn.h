// A TCP client connection to one of the CCU's NMEA servers: dialling with a time limit and reads
// with a deadline, both of which also end at once when the owner's stop signal fires, so an
// antenna task never sits in a blocked connect or read during shutdown.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "libs/core/context.h"
#include "libs/core/duration.h"
#include "libs/core/result.h"

namespace nav::hal::ccu {

// "i/o timeout": a connect or read that did not finish before its limit.
extern const core::Error ErrIOTimeout;

class TCPConn {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connects to `address` ("host:port" or "[ipv6-host]:port"; the port may be a service name),
  // trying each resolved address in turn within `timeout` overall. Errors read like
  // "dial tcp 127.0.0.1:8006: connect: connection refused". The connection watches `ctx`: once it
  // is cancelled, waits in Dial and Read end with an error that carries core::ErrCanceled.
  static core::Result<std::unique_ptr<TCPConn>> Dial(const core::Context& ctx, const std::string& address,
                                                     core::Duration timeout);

  ~TCPConn();
  TCPConn(const TCPConn&) = delete;
  TCPConn& operator=(const TCPConn&) = delete;

  // Applies to every later Read until changed; Deadline::max() means none.
  void SetReadDeadline(Deadline deadline) { read_deadline_ = deadline; }
  // Reads what is available, waiting until the deadline. 0 means the peer closed the stream.
  core::Result<size_t> Read(std::span<char> buffer);

  const std::string& LocalAddr() const { return local_; }
  const std::string& RemoteAddr() const { return remote_; }

 private:
  class Wakeup;
  TCPConn(int fd, std::unique_ptr<Wakeup> wakeup, std::string local, std::string remote);

  int fd_;
  std::unique_ptr<Wakeup> wakeup_;
  std::string local_;
  std::string remote_;
  Deadline read_deadline_ = Deadline::max();
};

}  // namespace nav::hal::ccu
