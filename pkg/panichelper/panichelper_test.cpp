#include "pkg/panichelper/panichelper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace nav::panichelper {
namespace {

TEST(PanicHelperTest, FaultIsLoggedAndHandedToCallback) {
  structlog::Logger logger;
  std::vector<std::string> lines;
  logger.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  core::Error seen;
  int calls = 0;
  SetGlobalPanicCallback([&](const structlog::Entry&, const core::Error& err) {
    seen = err;
    ++calls;
  });

  DefaultPanicHandler(structlog::Entry(&logger), "SpeedFlow", [] { throw std::runtime_error("index out of range"); });
  DefaultPanicHandler(structlog::Entry(&logger), "GNSSFlow", [] {});
  DefaultPanicHandler(structlog::Entry(&logger), "main", [] { throw 42; });
  SetGlobalPanicCallback(nullptr);

  ASSERT_EQ(lines.size(), 2u);
  auto fault = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(fault["level"], "error");
  EXPECT_EQ(fault["message"], "recovered: index out of range");
  EXPECT_EQ(fault["location"], "SpeedFlow");
  EXPECT_EQ(fault["panic"], true);
  EXPECT_FALSE(fault["stack"].get<std::string>().empty());
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(seen) << "a fault that is not an error hands no error to the callback";
}

}  // namespace
}  // namespace nav::panichelper
