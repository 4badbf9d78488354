/*
 * Checks the functions that read the variant from the environment, with environment variables as
 * their only input. The first test runs a table: each row sets four variables, then compares the
 * variant, its text and its file list with the row's expectations. The second covers settings that
 * make the process exit, so it needs death-test assertions instead of return values. In both, the
 * calls are made while the ScopedEnv object that holds the settings is alive.
 */
#include "pkg/configutil/rsu.h"

#include <gtest/gtest.h>

#include "pkg/env/scoped_env.h"

namespace nav::configutil {
namespace {

using Files = std::vector<std::string>;

TEST(RSUVariantTest, EnvironmentSelectsVariantAndFiles) {
  struct Case {
    const char* type;
    std::optional<std::string> subtype;
    std::optional<std::string> cc_ethernet;
    std::optional<std::string> paas;
    rsuVariant want;
    const char* text;
    Files files;
  };
  // Assigns field by field, as the two names are inherited from rsuType. The flags come in the
  // order DIO2, TCMS, PaaS, which the rows rely on.
  auto variant = [](std::string type, std::string subtype, bool dio2, bool tcms, bool paas) {
    rsuVariant v;
    v.RSUType = std::move(type);
    v.RSUSubtype = std::move(subtype);
    v.HasDIO2 = dio2;
    v.HasDAKOTCMS = tcms;
    v.IsPaaS = paas;
    return v;
  };
  const std::string base = "defaults/defaults.yml";
  // The rows pin rules that are easy to break: "kesto_2" as subtype yields WUP; DAKO has DIO2 by
  // default but TCMS instead once the Ethernet flag is "yes", whereas VOQ gets both; PAAS set to
  // "no" still expects IsPaaS. File order is compared too: base, type, type with subtype, then
  // dio2, dako_tcms and paas.
  const Case cases[] = {
      {"KESTO WUP", std::nullopt, std::nullopt, std::nullopt, variant("KESTO", "WUP", false, false, false), "KESTO WUP",
       {base, "defaults/defaults-kesto.yml", "defaults/defaults-kesto_wup.yml"}},
      {"kesto", "kesto_2", std::nullopt, std::nullopt, variant("KESTO", "WUP", false, false, false), "KESTO WUP",
       {base, "defaults/defaults-kesto.yml", "defaults/defaults-kesto_wup.yml"}},
      {"Kesto", "other", std::nullopt, std::nullopt, variant("KESTO", "", false, false, false), "KESTO",
       {base, "defaults/defaults-kesto.yml"}},
      {"DAKO", std::nullopt, std::nullopt, std::nullopt, variant("DAKO", "", true, false, false), "DAKO DIO2",
       {base, "defaults/defaults-dako.yml", "defaults/defaults-dio2.yml"}},
      {"DAKO", std::nullopt, "yes", std::nullopt, variant("DAKO", "", false, true, false), "DAKO TCMS",
       {base, "defaults/defaults-dako.yml", "defaults/defaults-dako_tcms.yml"}},
      {"JOX", std::nullopt, std::nullopt, "no", variant("JOX", "", true, false, true), "JOX DIO2 PaaS",
       {base, "defaults/defaults-jox.yml", "defaults/defaults-dio2.yml", "defaults/defaults-paas.yml"}},
      {"VOQ", std::nullopt, "1", "true", variant("VOQ", "", true, true, true), "VOQ DIO2 TCMS PaaS",
       {base, "defaults/defaults-voq.yml", "defaults/defaults-dio2.yml", "defaults/defaults-dako_tcms.yml",
        "defaults/defaults-paas.yml"}},
      {"mova", std::nullopt, std::nullopt, std::nullopt, variant("MOVA", "", false, false, false), "MOVA",
       {base, "defaults/defaults-mova.yml"}},
      {"RYV", std::nullopt, std::nullopt, std::nullopt, variant("RYV", "", false, false, false), "RYV",
       {base, "defaults/defaults-ryv.yml"}},
      // Types are matched as substrings.
      {"NEW DAKO 2", std::nullopt, std::nullopt, std::nullopt, variant("DAKO", "", true, false, false), "DAKO DIO2",
       {base, "defaults/defaults-dako.yml", "defaults/defaults-dio2.yml"}},
      {"Some New Type", std::nullopt, std::nullopt, std::nullopt, variant("SOME_NEW_TYPE", "", false, false, false),
       "SOME_NEW_TYPE", {base, "defaults/defaults-some_new_type.yml"}},
      {"Some New Type", "Sub Type", std::nullopt, "yes", variant("SOME_NEW_TYPE", "SUB_TYPE", false, false, true),
       "SOME_NEW_TYPE SUB_TYPE PaaS",
       {base, "defaults/defaults-some_new_type.yml", "defaults/defaults-some_new_type_sub_type.yml",
        "defaults/defaults-paas.yml"}},
  };
  for (const Case& c : cases) {
    // Built anew for each row, and all four variables are passed even when absent, so that no row
    // leans on the one before it.
    env::ScopedEnv scope;
    scope.Set("KAVO_RSU_TYPE", c.type)
        .Set("KAVO_RSU_TSB_SUBTYPE", c.subtype)
        .Set("KAVO_FEATURE_CCETHERNET", c.cc_ethernet)
        .Set("PAAS", c.paas);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(getRSUVariant(), c.want);
    EXPECT_EQ(GetRSUString(), c.text);
    EXPECT_EQ(GetDefaultConfigFiles(), c.files);
  }
}

// EXPECT_EXIT runs the call in a child process and matches the pattern against its stderr, so the
// exit does not end the test run.
TEST(RSUVariantDeathTest, MissingTypeOrBadFlagEndTheProcess) {
  env::ScopedEnv scope;
  scope.Unset("KAVO_RSU_TYPE");
  EXPECT_EXIT(GetDefaultConfigFiles(), testing::ExitedWithCode(1), "No KAVO_RSU_TYPE defined");
  // A known type is set here so that the bad flag is the only reason left to exit.
  scope.Set("KAVO_RSU_TYPE", "DAKO").Set("KAVO_FEATURE_CCETHERNET", "maybe");
  EXPECT_EXIT(GetDefaultConfigFiles(), testing::ExitedWithCode(1),
              "Found wrong value for KAVO_FEATURE_CCETHERNET. Expected YES, NO, TRUE, FALSE");
}

}  // namespace
}  // namespace nav::configutil
