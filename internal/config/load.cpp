#include "internal/config/load.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/config/embedded.h"
#include "internal/config/fields.h"
#include "internal/config/layers.h"
#include "internal/config/record.h"
#include "pkg/configutil/rsu.h"

namespace nav::config {
namespace {

// Values that convert but cannot work. A port outside 1-65535 would be cut to 16 bits by the
// socket layer and the service would listen where nobody looks for it.
core::Error CheckValues(const Config& config) {
  if (config.API.Port < 1 || config.API.Port > 65535) {
    return core::New(fmt::format("decoding \"api.port\": port must be between 1 and 65535, got {}", config.API.Port));
  }
  return {};
}

}  // namespace

core::Error Load(Config* config) {
  if (config == nullptr) return core::New("configuration cannot be nil");

  cfgstore::Store store;
  store.Merge(EncodeRecord(*config));
  if (core::Error err = LayerFiles(store, configutil::GetDefaultConfigFiles(), ReadEmbedded)) return err;
  const Environment environment = CurrentEnvironment();
  LayerPrefixedEnv(store, environment);
  LayerFixedEnv(store, environment);
  if (core::Error err = DecodeRecord(store.Root(), *config)) return err;
  ApplyEnvOverrides(*config);
  return CheckValues(*config);
}

std::string String(const Config& config) {
  // Invalid UTF-8 from the environment is replaced rather than thrown on: rendering must not fail.
  const std::string compact =
      cfgstore::Render(config).dump(1, '\t', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string text;
  text.reserve(compact.size() + compact.size() / 16);
  for (char c : compact) {
    text += c;
    if (c == '\n') text += '\t';
  }
  return text;
}

}  // namespace nav::config
