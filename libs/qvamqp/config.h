// The AMQP connection block of the configuration: broker address, authentication and time limits.
#pragma once

#include <string>

#include "libs/core/duration.h"

namespace qvamqp {

// "SASL", "AZURESB", "ANONYMOUS" or empty.
using AuthenticationType = std::string;

struct Config {
  std::string Url;  // "amqp://" or "amqps://" broker address
  AuthenticationType Authentication;
  std::string Credential;  // user name
  std::string Secret;      // password; never logged
  core::Duration SendTimeout{};
  core::Duration ReceiveTimeout{};
  core::Duration AcceptMessageTimeout{};
  int MaxFailuresUntilReconnect = 0;
  int MaxTimeoutsUntilReconnect = 0;
  std::string Identifier;  // container id of the connection when not empty

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace qvamqp
