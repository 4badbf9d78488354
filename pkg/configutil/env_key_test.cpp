#include "pkg/configutil/env_key.h"

#include <gtest/gtest.h>

namespace nav::configutil {
namespace {

TEST(EnvKeyPathTest, MapsPrefixedNamesToKeyPaths) {
  struct Case {
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"NAVIGATION__STREAMS__GNSS__REST__INTERVAL", "streams.gnss.rest.interval"},
      {"NAVIGATION__LOGGING__LEVEL", "logging.level"},
      {"NAVIGATION__HAL__KESTO_TCMS__MIB_DIRECTORY", "hal.kesto_tcms.mib_directory"},
      {"NAVIGATION__A___B", "a._b"},
      {"NAVIGATION__", ""},
      {"NAVIGATION_DEBUG", std::nullopt},
      {"navigation__debug", std::nullopt},
      {"LOG_JSON", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(EnvKeyPath(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace nav::configutil
