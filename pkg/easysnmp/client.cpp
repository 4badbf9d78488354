/*
 * Runs SNMP GET requests over one net-snmp session. The constructor splits the address, Connect
 * checks the port and opens the session, and Get, which needs that session, turns OID texts into a
 * request, waits for the answer and leaves its decoding to ConvertResponse. The session pointer is
 * the state they share: null means not connected, and Close resets it, so a client can be
 * connected again.
 */
#include "pkg/easysnmp/client.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "pkg/easysnmp/convert.h"
#include "pkg/easysnmp/errors.h"
#include "pkg/easysnmp/identifier.h"
#include "pkg/easysnmp/netsnmp.h"

namespace nav::easysnmp {
namespace {

// The whole text must be a number up to 65535: "161x", "+161" and "70000" are refused.
std::optional<uint16_t> ParsePort(const std::string& text) {
  uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return port;
}

// Dotted decimal (validated by the caller's resolution) into net-snmp's sub-identifiers.
core::Result<std::vector<oid>> ParseOID(const std::string& text) {
  std::vector<oid> parts;
  std::string_view rest = TrimLeadingDot(text);
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    oid value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Refuses signs, letters, numbers too large for an oid and empty parts, as in "1..3".
    if (ec != std::errc() || end != part.data() + part.size() || part.empty()) {
      return core::Errorf("invalid OID \"{}\"", text);
    }
    parts.push_back(value);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  if (parts.empty() || parts.size() > MAX_OID_LEN) return core::Errorf("invalid OID \"{}\"", text);
  return parts;
}

// The session's last error as net-snmp words it.
std::string SessionError(void* session) {
  char* text = nullptr;
  snmp_sess_error(session, nullptr, nullptr, &text);
  // Copied before the free below, as the library allocates the text and leaves it to the caller.
  std::string result = text ? text : "unknown error";
  std::free(text);
  return result;
}

}  // namespace

std::pair<std::string, std::string> SplitAddress(const std::string& address) {
  const std::string port = std::to_string(defaultPort);
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close != std::string::npos) {
      const std::string host = address.substr(1, close - 1);
      if (close + 1 < address.size() && address[close + 1] == ':') return {host, address.substr(close + 2)};
      return {host, port};
    }
  }
  const size_t colon = address.find(':');
  // More than one colon without brackets is taken as a bare IPv6 address, so "::1" stays whole and
  // gets the default port, while "host:1161" is split.
  if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) return {address, port};
  return {address.substr(0, colon), address.substr(colon + 1)};
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  std::tie(host_, port_) = SplitAddress(options_.Address);
}

Client::~Client() { Close(); }

void Client::Close() {
  if (session_) snmp_sess_close(session_);
  session_ = nullptr;
}

core::Error Client::Connect() {
  // Comes first, so that no old session leaks and a failed attempt leaves the client unconnected.
  Close();
  detail::InitLibrary();
  const std::optional<uint16_t> port = ParsePort(port_);
  if (!port) return core::Errorf("invalid port \"{}\"", port_);
  // A colon marks an IPv6 host, which needs the udp6 transport and brackets around it.
  const std::string peer = host_.find(':') != std::string::npos ? fmt::format("udp6:[{}]:{}", host_, *port)
                                                               : fmt::format("udp:{}:{}", host_, *port);
  netsnmp_session settings;
  // Fills in the library's defaults, so it must come before the settings below.
  snmp_sess_init(&settings);
  settings.version = SNMP_VERSION_2c;
  settings.peername = const_cast<char*>(peer.c_str());
  settings.community = reinterpret_cast<u_char*>(const_cast<char*>(options_.Community.c_str()));
  settings.community_len = options_.Community.size();
  settings.retries = 1;
  if (options_.Timeout > core::Duration::zero()) {
    // net-snmp counts in microseconds: 2 s becomes 2000000.
    settings.timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.Timeout).count();
  }
  session_ = snmp_sess_open(&settings);  // copies what it keeps
  if (!session_) {
    char* text = nullptr;
    // There is no session to ask, so the error is read from the settings.
    snmp_error(&settings, nullptr, nullptr, &text);
    core::Error err = core::New(text ? text : "cannot open SNMP session");
    std::free(text);
    return err;
  }
  return {};
}

core::Result<std::vector<Value>> Client::Get(const std::vector<std::string>& oids) {
  if (!session_) return core::Join({ErrRead, core::New("not connected")});
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  for (const std::string& text : oids) {
    auto parsed = ParseOID(text);
    if (!parsed.ok()) {
      // Not sent yet, so the request still belongs to this function.
      snmp_free_pdu(request);
      return core::Join({ErrRead, parsed.error()});
    }
    snmp_add_null_var(request, parsed->data(), parsed->size());
  }
  netsnmp_pdu* raw_response = nullptr;
  const int status = snmp_sess_synch_response(session_, request, &raw_response);  // frees the request
  // Frees the response on every way out, also when the status is a failure.
  std::unique_ptr<netsnmp_pdu, void (*)(netsnmp_pdu*)> response(raw_response, snmp_free_pdu);
  if (status != STAT_SUCCESS || !response) return core::Join({ErrRead, core::New(SessionError(session_))});
  return ConvertResponse(*response);
}

}  // namespace nav::easysnmp
