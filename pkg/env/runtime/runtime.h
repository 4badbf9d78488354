// The name of the environment (test, production, ...) the service runs in.
#pragma once

#include <string>

namespace nav::env::runtime {

// "fip" when the flag KAVO_RSU_CI_TRAIN is true, else ENV lower-cased (empty when unset).
std::string GetEnvironmentName();

}  // namespace nav::env::runtime
