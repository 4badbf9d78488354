#include "pkg/env/runtime/runtime.h"

#include "pkg/env/env.h"

namespace nav::env::runtime {

std::string GetEnvironmentName() {
  if (GetEnvOrDefaultBool("KAVO_RSU_CI_TRAIN", false)) return "fip";
  std::string name = LookupEnv("ENV").value_or("");
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace nav::env::runtime
