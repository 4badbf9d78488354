// Resolution through net-snmp's MIB parser over the project's MIB directory and broken copies of it.
#include "pkg/easysnmp/mib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "libs/core/testing/temp_dir.h"

namespace nav::easysnmp {
namespace {

constexpr char kValid[] = "STADLER-IM-MIB::im0vstValid";
constexpr char kSpeed[] = "STADLER-IM-MIB::im0vstSpeed";

TEST(LoadOIDsTest, SymbolsAndNumericOIDsSortedByOID) {
  auto resolved = loadOIDs({kSpeed, "1.3.6.1.2.1.1.3.0", kValid, "not an identifier", "A::b::c"}, NAV_MIB_DIR);
  ASSERT_TRUE(resolved.ok()) << resolved.error().Text();
  // Symbols get their scalar instance; anything that is neither form is dropped.
  EXPECT_EQ(*resolved, (std::vector<Identifier>{
                           {"", "1.3.6.1.2.1.1.3.0"},
                           {kValid, "1.3.6.1.4.1.32473.1.1.1.0"},
                           {kSpeed, "1.3.6.1.4.1.32473.1.1.2.0"},
                       }));
}

TEST(LoadOIDsTest, NumericOIDsNeedNoDirectory) {
  auto resolved = loadOIDs({".1.3.6.1.2.1.1.1.0"}, "");
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, (std::vector<Identifier>{{"", ".1.3.6.1.2.1.1.1.0"}}));
}

TEST(LoadOIDsTest, Failures) {
  core::testing::TempDir empty;
  core::testing::TempDir base_only;
  std::filesystem::copy_file(std::filesystem::path(NAV_MIB_DIR) / "SNMPv2-SMI.txt",
                             std::filesystem::path(base_only.Path()) / "SNMPv2-SMI.txt");
  core::testing::TempDir no_base;  // the module, but not what it imports
  std::filesystem::copy_file(std::filesystem::path(NAV_MIB_DIR) / "STADLER-IM-MIB.txt",
                             std::filesystem::path(no_base.Path()) / "STADLER-IM-MIB.txt");
  const struct {
    std::vector<std::string> identifiers;
    std::string directory;
    std::string error;
  } cases[] = {
      {{kValid}, "", "directory path cannot be empty"},
      {{kValid}, "/nonexistent/mibs", "cannot read MIB directory /nonexistent/mibs"},
      {{kValid}, empty.Path(), "cannot find module STADLER-IM-MIB in " + empty.Path()},
      {{kValid}, base_only.Path(), "cannot find module STADLER-IM-MIB in " + base_only.Path()},
      {{kValid}, no_base.Path(), "not all symbols found"},
      {{kValid, "STADLER-IM-MIB::im0vstMissing"}, NAV_MIB_DIR, "not all symbols found"},
      {{"SNMPv2-SMI::enterprises", "NOPE-MIB::x"}, NAV_MIB_DIR, "cannot find module NOPE-MIB in " NAV_MIB_DIR},
  };
  for (const auto& c : cases) {
    auto resolved = loadOIDs(c.identifiers, c.directory);
    ASSERT_FALSE(resolved.ok()) << c.error;
    EXPECT_EQ(resolved.error().Text(), c.error);
  }
  // A failure leaves nothing behind: the next resolution starts from a fresh tree.
  EXPECT_TRUE(loadOIDs({kValid}, NAV_MIB_DIR).ok());
}

}  // namespace
}  // namespace nav::easysnmp
