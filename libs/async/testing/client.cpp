#include "libs/async/testing/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace async::testing {

namespace {
const core::Error kTimedOut = core::New("timed out waiting for the server");
}  // namespace

core::Result<Connection> Connection::Dial(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::Errorf("socket: {}", std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    int error = errno;
    ::close(fd);
    return core::Errorf("connect 127.0.0.1:{}: {}", port, std::strerror(error));
  }
  return Connection(fd);
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

core::Error Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::Errorf("send: {}", std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

core::Error Connection::Fill(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
  if (ready == 0) return kTimedOut;
  if (ready < 0) return core::Errorf("poll: {}", std::strerror(errno));
  char buffer[16384];
  ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
  if (n == 0) return core::New("connection closed by the server");
  if (n < 0) return core::Errorf("recv: {}", std::strerror(errno));
  pending_.append(buffer, static_cast<size_t>(n));
  return {};
}

core::Result<Response> Connection::Read(bool head, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (auto err = Fill(deadline)) return err;
  }
  std::string head_text = pending_.substr(0, end);
  pending_.erase(0, end + 4);

  Response response;
  size_t line_end = head_text.find("\r\n");
  std::string status_line = head_text.substr(0, line_end);
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12) {
    return core::Errorf("bad status line \"{}\"", status_line);
  }
  response.status = std::stoi(status_line.substr(9, 3));
  size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
  while (pos < head_text.size()) {
    size_t next = head_text.find("\r\n", pos);
    if (next == std::string::npos) next = head_text.size();
    std::string line = head_text.substr(pos, next - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t value_start = line.find_first_not_of(' ', colon + 1);
      response.header.Add(line.substr(0, colon), value_start == std::string::npos ? "" : line.substr(value_start));
    }
    pos = next + 2;
  }
  bool bodyless = head || response.status == 204 || response.status == 304 || response.status < 200;
  if (!bodyless && response.header.Has("Content-Length")) {
    size_t length = std::stoul(response.header.Get("Content-Length"));
    while (pending_.size() < length) {
      if (auto err = Fill(deadline)) return err;
    }
    response.body = pending_.substr(0, length);
    pending_.erase(0, length);
  }
  return response;
}

core::Result<Response> Connection::Do(std::string_view method, std::string_view target, std::string_view body,
                                      const Header& header) {
  if (auto err = Send(FormatRequest(method, target, body, header))) return err;
  return Read(method == "HEAD");
}

bool Connection::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto err = Fill(deadline);
    if (!err) continue;
    return !err.Is(kTimedOut);
  }
}

void Connection::CloseWrite() { ::shutdown(fd_, SHUT_WR); }

std::string FormatRequest(std::string_view method, std::string_view target, std::string_view body,
                          const Header& header) {
  std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\n", method, target);
  if (!body.empty() && !header.Has("Content-Length") && !header.Has("Transfer-Encoding")) {
    text += fmt::format("Content-Length: {}\r\n", body.size());
  }
  for (const auto& [name, value] : header.Fields()) text += fmt::format("{}: {}\r\n", name, value);
  text += "\r\n";
  text += body;
  return text;
}

core::Result<Response> Do(uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                          const Header& header) {
  auto connection = Connection::Dial(port);
  if (!connection.ok()) return connection.error();
  return connection->Do(method, target, body, header);
}

}  // namespace async::testing
