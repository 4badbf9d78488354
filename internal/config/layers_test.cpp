#include "internal/config/layers.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/config/embedded.h"
#include "libs/config/yaml.h"

namespace nav::config {
namespace {

TEST(EmbeddedFilesTest, EveryVariantFileIsCompiledInAndParses) {
  const std::set<std::string> want = {
      "defaults/defaults.yml",          "defaults/defaults-dio2.yml", "defaults/defaults-kesto.yml",
      "defaults/defaults-kesto_wup.yml", "defaults/defaults-voq.yml",  "defaults/defaults-mova.yml",
      "defaults/defaults-ryv.yml",      "defaults/defaults-dako.yml", "defaults/defaults-dako_tcms.yml",
      "defaults/defaults-paas.yml",
  };
  std::set<std::string> have;
  for (const auto& [path, text] : EmbeddedFiles()) {
    have.emplace(path);
    core::Result<cfgstore::Value> parsed = cfgstore::ParseYAML(text);
    EXPECT_TRUE(parsed.ok()) << path << ": " << parsed.error().Text();
  }
  EXPECT_EQ(have, want);
  EXPECT_EQ(ReadEmbedded("defaults/defaults-jox.yml").error().Text(),
            "open defaults/defaults-jox.yml: file does not exist");
}

TEST(LayerFilesTest, SkipsBadFilesAndFailsOnlyWhenNoneLoaded) {
  const std::map<std::string_view, std::string_view> files = {
      {"good.yml", "a: {b: 1}\n"},
      {"later.yml", "a: {c: 2}\n"},
      {"broken.yml", "a: [1\n"},
  };
  FileReader read = [&files](std::string_view path) -> core::Result<std::string_view> {
    if (auto it = files.find(path); it != files.end()) return it->second;
    return core::New("open " + std::string(path) + ": file does not exist");
  };

  cfgstore::Store store;
  EXPECT_FALSE(LayerFiles(store, {"missing.yml", "good.yml", "broken.yml", "later.yml"}, read));
  EXPECT_EQ(store.Root(), *cfgstore::ParseYAML("a: {b: 1, c: 2}"));

  cfgstore::Store empty;
  core::Error err = LayerFiles(empty, {"missing.yml", "broken.yml"}, read);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Text().starts_with("open missing.yml: file does not exist\nbroken.yml: yaml-cpp: error at line"))
      << err.Text();
  EXPECT_EQ(empty.Root(), cfgstore::Value::FromMap());
}

TEST(LayerEnvTest, PrefixedVariablesThenTheFixedTable) {
  const Environment environment = {
      {"NAVIGATION__STREAMS__GNSS__REST__INTERVAL", "3s"},
      {"NAVIGATION__MASTERDATA", "/from/prefixed"},
      {"MASTERDATA_PATH", "/from/table"},
      {"AMQP_SECRET", "s"},
      {"IT_HOST", "it.example"},
      {"NAVIGATION_SINGLE", "ignored"},
      {"NAVIGATION__", "ignored"},
      {"UNRELATED", "ignored"},
  };
  cfgstore::Store store;
  LayerPrefixedEnv(store, environment);
  EXPECT_EQ(store.Root(), *cfgstore::ParseYAML("{streams: {gnss: {rest: {interval: 3s}}}, masterdata: /from/prefixed}"));
  LayerFixedEnv(store, environment);
  EXPECT_EQ(store.Root(), *cfgstore::ParseYAML(R"(
streams: {gnss: {rest: {interval: 3s}}}
masterdata: /from/table
hosts: {amqp: {secret: s}, it: it.example}
)"));
}

}  // namespace
}  // namespace nav::config
