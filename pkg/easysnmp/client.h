// Client: one SNMP v2c session over UDP to one agent, with one retry and the configured timeout, and
// the GET of a list of OIDs. On net-snmp's single-session API, so sessions of different clients never
// share state.
//
// Ownership and threads: a client is used by one task at a time (the polling task); Get blocks for at
// most twice the timeout (the request and its retry). Close (also at destruction) frees the session
// and its socket.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libs/core/duration.h"
#include "libs/core/result.h"
#include "pkg/easysnmp/value.h"

namespace nav::easysnmp {

// The standard SNMP agent port.
inline constexpr uint16_t defaultPort = 161;

// Host and port text of `address` ("host", "host:port", "[v6]:port"); the port text is "161" when
// absent. The port text is checked only when connecting.
std::pair<std::string, std::string> SplitAddress(const std::string& address);

struct ClientOptions {
  std::string Address;    // "host" or "host:port"
  core::Duration Timeout{};  // per request; the library's default when not positive
  std::string Community;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens the session (closing any open one). For UDP nothing is sent yet: this fails only for a port
  // that is not a decimal 16-bit number or a host that does not resolve, with the cause's text.
  core::Error Connect();
  void Close();
  bool Connected() const { return session_ != nullptr; }

  // One GET for all `oids` (dotted decimal, with or without a leading dot). Fails with ErrRead joined
  // with the cause (timeout, transport, or the error status of the response), or ErrParse joined with
  // every binding that could not be converted; then no value is returned at all.
  core::Result<std::vector<Value>> Get(const std::vector<std::string>& oids);

  const std::string& Host() const { return host_; }
  const std::string& PortText() const { return port_; }

 private:
  const ClientOptions options_;
  std::string host_, port_;
  void* session_ = nullptr;  // net-snmp's opaque single-session handle
};

}  // namespace nav::easysnmp
