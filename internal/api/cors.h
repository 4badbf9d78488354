// Cross-origin resource sharing for the handler routes: any origin, a fixed set of methods and
// request headers, no credentials; preflight requests are answered here and go no further.
#pragma once

#include <string>
#include <vector>

#include "libs/async/handler.h"

namespace nav::api {

struct CorsOptions {
  std::vector<std::string> allowed_methods = {"GET", "PUT", "POST"};
  // Besides these, the CORS-safelisted request headers need no permission.
  std::vector<std::string> allowed_headers = {"Origin", "Accept", "Content-Type", "X-Requested-With"};
};

// Status of an answered preflight request.
inline constexpr int kPreflightStatus = 204;

async::Middleware Cors(CorsOptions options = {});

}  // namespace nav::api
