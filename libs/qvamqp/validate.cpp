#include "libs/qvamqp/validate.h"

#include "libs/qvamqp/endpoint.h"

namespace qvamqp {

bool Valid(const AuthenticationType& authentication) {
  return authentication.empty() || authentication == "SASL" || authentication == "AZURESB" ||
         authentication == "ANONYMOUS";
}

core::Error Validate(const Config& config) {
  if (config.Url.empty()) return core::New("missing url parameter");
  auto scheme = URLScheme(config.Url);
  if (!scheme.ok()) return scheme.error();
  if (*scheme != "amqp" && *scheme != "amqps") return core::Errorf("unsupported url scheme {}", *scheme);
  if (!ParseURL(config.Url).ok()) return core::New("invalid url");
  if (!Valid(config.Authentication)) return core::Errorf("unsupported authentication method {}", config.Authentication);
  return {};
}

}  // namespace qvamqp
