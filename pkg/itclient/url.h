// The URL of an IT endpoint from the configured address: a full URL is kept, a bare host name
// becomes http://<host>:8080; the endpoint path is appended as a path segment.
#pragma once

#include <string>
#include <string_view>

#include "libs/core/result.h"

namespace nav::itclient {

inline constexpr int defaultPort = 8080;

core::Result<std::string> GetTibcoURL(std::string_view address, std::string_view endpoint_path);

}  // namespace nav::itclient
