#include "internal/config/load.h"

#include <nlohmann/json.hpp>

#include "internal/config/embedded.h"
#include "internal/config/fields.h"
#include "internal/config/layers.h"
#include "internal/config/record.h"
#include "pkg/configutil/rsu.h"

namespace nav::config {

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
  return {};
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
