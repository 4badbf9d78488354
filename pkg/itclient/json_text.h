// The JSON text of an IT document as the endpoint receives it. Members keep their order; numbers are
// written in the shortest decimal form that reads back to the same 64-bit value, with an exponent
// only below 1e-6 or from 1e21 on (so 1.0 is "1" and 0.00001 is "0.00001", unlike nlohmann's dump).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "libs/core/result.h"

namespace nav::itclient {

// Fails for a value JSON cannot hold (NaN, infinities) and for text that is not UTF-8.
core::Result<std::string> MarshalJSON(const nlohmann::ordered_json& document);

}  // namespace nav::itclient
