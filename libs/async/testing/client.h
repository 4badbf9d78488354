// A small blocking HTTP/1.1 client for tests that talk to a server on loopback: raw bytes out, one
// parsed response (status, header fields, Content-Length body) in, every wait bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/async/header.h"
#include "libs/core/result.h"

namespace async::testing {

struct Response {
  int status = 0;
  Header header;
  std::string body;
};

class Connection {
 public:
  // Connects to 127.0.0.1:port.
  static core::Result<Connection> Dial(uint16_t port);
  Connection(Connection&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) { other.fd_ = -1; }
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  core::Error Send(std::string_view bytes);
  // Reads one response; `head` for the answer to a HEAD request, which has no body.
  core::Result<Response> Read(bool head = false, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends a request with `header` (Host and, for a body, Content-Length added) and reads the answer.
  core::Result<Response> Do(std::string_view method, std::string_view target, std::string_view body = {},
                            const Header& header = {});
  // True once the server closed the connection; false if it is still open after `timeout`.
  bool WaitClosed(std::chrono::milliseconds timeout);
  // Half-closes the sending side, as a client does that has nothing more to say.
  void CloseWrite();

 private:
  explicit Connection(int fd) : fd_(fd) {}
  core::Error Fill(std::chrono::steady_clock::time_point deadline);

  int fd_;
  std::string pending_;  // bytes received but not yet consumed
};

// The request text: request line, Host, Content-Length when there is a body, `header`, body.
std::string FormatRequest(std::string_view method, std::string_view target, std::string_view body = {},
                          const Header& header = {});

// One request on a connection of its own.
core::Result<Response> Do(uint16_t port, std::string_view method, std::string_view target, std::string_view body = {},
                          const Header& header = {});

}  // namespace async::testing
