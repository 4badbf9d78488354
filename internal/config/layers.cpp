#include "internal/config/layers.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "libs/config/yaml.h"
#include "pkg/configutil/env_key.h"
#include "pkg/env/env.h"
#include "pkg/env/runtime/runtime.h"

namespace nav::config {
namespace {

struct FixedVariable {
  std::string_view name;
  std::string_view key;
};

// IT_HOST, IT_GNSSDATA_URL, IT_SPEEDOVERGROUND_URL and IT_STATEDETERMINATION_URL land on keys that no
// field holds; IT_HOST takes effect through ApplyEnvOverrides.
constexpr std::array<FixedVariable, 13> kFixedVariables = {{
    {"LOG_JSON", "logging.json"},
    {"AMQP_URL", "hosts.amqp.url"},
    {"AMQP_CREDENTIAL", "hosts.amqp.credential"},
    {"AMQP_SECRET", "hosts.amqp.secret"},
    {"IT_HOST", "hosts.it"},
    {"MASTERDATA_PATH", "masterdata"},
    {"ENABLE_DIO2SUPPORT", "hal.dio2.enabled"},
    {"IT_GNSSDATA_URL", "streams.gnss.address"},
    {"METRICS_SPOOLDIRECTORY", "metrics.spool_directory"},
    {"METRICS_FLUSHINTERVAL", "metrics.flush_interval"},
    {"IT_SPEEDOVERGROUND_URL", "streams.speed.address"},
    {"IT_STATEDETERMINATION_URL", "streams.nearstop.address"},
    {"IM_HOST", "hal.kesto_tcms.address"},
}};

}  // namespace

Environment CurrentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

core::Error LayerFiles(cfgstore::Store& store, const std::vector<std::string>& files, const FileReader& read) {
  std::vector<core::Error> errors;
  bool loaded = false;
  for (const std::string& file : files) {
    core::Result<std::string_view> text = read(file);
    if (!text.ok()) {
      errors.push_back(text.error());
      continue;
    }
    core::Result<cfgstore::Value> layer = cfgstore::ParseYAML(*text);
    if (!layer.ok()) {
      errors.push_back(core::Errorf("{}: {}", file, layer.error()));
      continue;
    }
    store.Merge(*layer);
    loaded = true;
  }
  if (loaded) return {};
  if (errors.empty()) return core::New("no configuration file to load");
  return core::Join(std::move(errors));
}

void LayerPrefixedEnv(cfgstore::Store& store, const Environment& environment) {
  for (const auto& [name, value] : environment) {
    std::optional<std::string> path = configutil::EnvKeyPath(name);
    if (!path || path->empty()) continue;
    store.Set(*path, cfgstore::Value::Scalar(value));
  }
}

void LayerFixedEnv(cfgstore::Store& store, const Environment& environment) {
  for (const FixedVariable& variable : kFixedVariables) {
    if (auto it = environment.find(variable.name); it != environment.end()) {
      store.Set(variable.key, cfgstore::Value::Scalar(it->second));
    }
  }
}

void ApplyEnvOverrides(Config& config) {
  if (std::optional<std::string> host = env::LookupEnv("CCU_HOST"); host && !host->empty()) {
    config.HAL.CCU.GNSS1.Address = *host;
    config.HAL.CCU.GNSS2.Address = *host;
  }
  if (env::GetEnvOrDefaultBool("DISABLE_CCUCLIENT", false)) {
    config.HAL.CCU.GNSS1.Enabled = false;
    config.HAL.CCU.GNSS2.Enabled = false;
  }
  if (env::GetEnvOrDefaultBool("DISABLE_KESTOTCMSCLIENT", false)) config.HAL.KestoTCMS.Enabled = false;
  if (std::optional<std::string> host = env::LookupEnv("IT_HOST")) {
    config.Streams.GNSS.REST.Address = *host;
    config.Streams.Speed.REST.Address = *host;
    config.Streams.Nearstop.REST.Address = *host;
    config.Streams.Doorslocked.REST.Address = *host;
  }
  config.Logging.Environment = env::runtime::GetEnvironmentName();
  config.Tracing.service = "navigation";
}

}  // namespace nav::config
