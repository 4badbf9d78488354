// Checks of the AMQP connection configuration before a connection is opened.
#pragma once

#include "libs/core/error.h"
#include "libs/qvamqp/config.h"

namespace qvamqp {

// True for "SASL", "AZURESB", "ANONYMOUS" and the empty text.
bool Valid(const AuthenticationType& authentication);

// In this order: "missing url parameter", "invalid url", "unsupported url scheme <scheme>" (only
// "amqp" and "amqps" are supported), "unsupported authentication method <type>".
core::Error Validate(const Config& config);

}  // namespace qvamqp
