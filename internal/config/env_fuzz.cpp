// Any environment as configuration: lines of NAME=VALUE (the first "=" splits) laid over the record
// as the service lays its environment. Decoding never crashes; what decodes renders, and encoding
// the decoded record and decoding it again gives the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/config/layers.h"
#include "internal/config/load.h"
#include "internal/config/record.h"
#include "libs/config/store.h"

namespace {

nav::config::Environment ParseEnvironment(std::string_view text) {
  nav::config::Environment environment;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    environment.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  return environment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nav::config::Environment environment =
      ParseEnvironment(std::string_view(reinterpret_cast<const char*>(data), size));
  cfgstore::Store store;
  store.Merge(nav::config::EncodeRecord(nav::config::Config{}));
  nav::config::LayerPrefixedEnv(store, environment);
  nav::config::LayerFixedEnv(store, environment);
  nav::config::Config config;
  if (nav::config::DecodeRecord(store.Root(), config)) return 0;
  const std::string rendered = nav::config::String(config);

  nav::config::Config again;
  if (nav::config::DecodeRecord(nav::config::EncodeRecord(config), again)) __builtin_trap();
  if (nav::config::String(again) != rendered) __builtin_trap();
  return 0;
}
