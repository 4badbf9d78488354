// The broker address as the client dials it and as logs and errors show it. The password part of
// the user information is always masked in the shown form.
#pragma once

#include <string>

#include "libs/core/result.h"
#include "libs/qvamqp/config.h"

namespace qvamqp {

// The parts of an "amqp" or "amqps" URL; user and password are percent-decoded.
struct URL {
  std::string scheme;  // lower case
  std::string host;    // brackets kept for IPv6
  std::string port;    // the scheme's default (5672, 5671) when the URL names none
  std::string user;
  std::string password;
  bool has_user = false;
};

// Parses an absolute URL; "invalid url" for text that is no URL. The scheme is not checked here.
core::Result<URL> ParseURL(const std::string& text);

// The scheme of a URL text as Validate reports it ("" when it has none); "invalid url" for text
// that is no URL.
core::Result<std::string> URLScheme(const std::string& text);

// `url` with the password of its user information replaced by "xxxxx".
std::string MaskURL(const std::string& url);

enum class SaslMechanism { kNone, kAnonymous, kPlain };

struct Endpoint {
  std::string shown;     // the dialled address with its password masked
  std::string dial_url;  // scheme, host and port only: credentials never reach the client as text
  bool tls = false;
  SaslMechanism sasl = SaslMechanism::kNone;
  std::string user;
  std::string password;
};

// The endpoint and SASL mechanism of a configuration:
//   "SASL": ANONYMOUS with an empty credential or "anonymous", else PLAIN with credential and secret;
//   "AZURESB": the URL with credential and secret as user information, PLAIN from it
//              ("azuresb configuration failed" when the URL cannot be parsed);
//   "ANONYMOUS" or empty: no SASL layer, unless the URL itself carries user information (PLAIN).
core::Result<Endpoint> ResolveEndpoint(const Config& config);

}  // namespace qvamqp
