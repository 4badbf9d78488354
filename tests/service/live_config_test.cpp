// The service as a process with an overrides file: applied at start, followed while running.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "libs/async/testing/client.h"
#include "libs/core/testing/temp_dir.h"
#include "tests/support/process.h"

namespace nav {
namespace {

using namespace std::chrono_literals;

// Runs the built service as a child process and judges it from outside: by its log lines, its
// "/debug/config" answer and its exit status. The fixture holds a temporary directory and a port,
// and ServiceEnvironment hands both to the child. Overrides meant to count from the start must be
// written before the child is created; later ones are written while it runs. Each test waits for
// the log line that confirms a step before it inspects the result, because the service picks up
// the file in its own time.
class LiveConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "spool"); }

  std::string OverridesPath() const { return dir_ / "overrides.env"; }
  // The temporary stream is closed at the end of the statement, so the content is written out when
  // this returns. Passing another `name` prepares a file beside the followed one without touching
  // it.
  void WriteOverrides(const std::string& content, const std::string& name = "overrides.env") const {
    std::ofstream(dir_ / name, std::ios::trunc) << content;
  }

  // An unreachable broker makes the connection retry every half second with a debug line, so a
  // service at debug level writes debug lines while idle.
  std::map<std::string, std::string> ServiceEnvironment() const {
    // No entry sets NAVIGATION__LOGGING__LEVEL, so the level changes the tests see come from the
    // overrides file.
    return {{"KAVO_RSU_TYPE", "DAKO"},
            {"KAVO_RSU_NR", "1234"},
            {"METRICS_SPOOLDIRECTORY", dir_ / "spool"},
            {"NAVIGATION__API__PORT", std::to_string(port_)},
            {"NAVIGATION__DEBUG", "true"},
            {"DISABLE_CCUCLIENT", "true"},
            {"AMQP_URL", "amqp://127.0.0.1:" + std::to_string(testing::FreePort())},
            {"NAVIGATION__HOSTS__AMQP__AUTHENTICATION", "ANONYMOUS"},
            {"NAVIGATION__OVERRIDES_FILE", OverridesPath()}};
  }

  // The JSON lines of the child, parsed, from index `from` on.
  static std::vector<nlohmann::json> JsonLines(testing::ChildProcess& child, size_t from = 0) {
    std::vector<nlohmann::json> lines;
    std::vector<std::string> raw = child.Lines();
    // `from` counts raw lines, not JSON ones, so a value of child.Lines().size() taken earlier
    // fits here.
    for (size_t i = from; i < raw.size(); ++i) {
      // With exceptions off, unreadable text gives a discarded value, for which is_object() is
      // false; plain text output is thus dropped.
      auto json = nlohmann::json::parse(raw[i], nullptr, false);
      if (json.is_object()) lines.push_back(json);
    }
    return lines;
  }
  static size_t CountAtLevel(testing::ChildProcess& child, size_t from, const std::string& level) {
    size_t count = 0;
    for (const auto& line : JsonLines(child, from)) count += line.value("level", "") == level ? 1 : 0;
    return count;
  }

  // The log level that "/debug/config" shows now.
  std::string LevelShownByDebug() const {
    auto response = async::testing::Do(static_cast<uint16_t>(port_), "GET", "/debug/config");
    // Failures come back as marker texts in angle brackets, so a failing EXPECT_EQ prints the
    // cause instead of a level.
    if (!response.ok() || response->status != 200) return "<no answer>";
    auto json = nlohmann::json::parse(response->body, nullptr, false);
    return json.is_object() ? json["Logging"].value("Level", "<none>") : "<not JSON>";
  }

  core::testing::TempDir dir_{"navigation-live-config"};
  int port_ = testing::FreePort();
};

TEST_F(LiveConfigTest, LevelFollowsTheOverridesFileWhileRunning) {
  WriteOverrides("# set by the platform\n");
  testing::ChildProcess child({NAV_BINARY}, ServiceEnvironment());
  ASSERT_TRUE(child.WaitForLine("QEL TMS Navigation service started.", 20s));
  ASSERT_TRUE(child.WaitForLine("reconnecting to amqp server", 0s) == false) << "debug lines at info level";

  WriteOverrides("NAVIGATION__LOGGING__LEVEL=debug\n");  // in place
  ASSERT_TRUE(child.WaitForLine("Changing log level from info to debug", 5s));
  // Taken after the switch was logged, so the debug lines counted from here belong to the new
  // level.
  size_t switched = child.Lines().size();
  ASSERT_TRUE(child.WaitForLine("reconnecting to amqp server", 5s));
  EXPECT_GT(CountAtLevel(child, switched, "debug"), 0u);
  bool announced = false;
  for (const auto& line : JsonLines(child)) {
    if (line.value("message", "") == "Updating configuration due to environment changes...") {
      // The changes are one string in the form Go prints a map, not a JSON object.
      EXPECT_EQ(line["changes"], "map[NAVIGATION__LOGGING__LEVEL:debug]");
      announced = true;
    }
  }
  // Without this flag the loop would pass when no such line was logged at all.
  EXPECT_TRUE(announced);
  EXPECT_EQ(LevelShownByDebug(), "debug");

  WriteOverrides("# level removed again\n");
  ASSERT_TRUE(child.WaitForLine("Changing log level from debug to info", 5s));
  // From this index on no debug line may appear, neither at info nor later at warning.
  size_t back = child.Lines().size();

  WriteOverrides("NAVIGATION__LOGGING__LEVEL=warning\n", "overrides.env.new");  // renamed over it
  // The rename puts a different file under the followed name, unlike the rewrites in place above.
  std::filesystem::rename(dir_ / "overrides.env.new", OverridesPath());
  ASSERT_TRUE(child.WaitForLine("Changing log level from info to warning", 5s));
  EXPECT_EQ(CountAtLevel(child, back, "debug"), 0u);
  EXPECT_EQ(LevelShownByDebug(), "warning");

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(20s), 0);
  // Checked after the exit, so it covers the shutdown too.
  EXPECT_FALSE(child.WaitForLine("Cannot update configuration.", 0s));
}

TEST_F(LiveConfigTest, FilePresentAtStartShapesTheStartingService) {
  // The unreadable line stands among valid settings to show that it is skipped alone and they
  // still apply.
  WriteOverrides(
      "NAVIGATION__STREAMS__SPEED__ENABLED=true\n"
      "NAVIGATION__LOGGING__LEVEL=debug\n"
      "a line that cannot be read\n");
  testing::ChildProcess child({NAV_BINARY}, ServiceEnvironment());
  ASSERT_TRUE(child.WaitForLine("QEL TMS Navigation service started.", 20s));
  EXPECT_TRUE(child.WaitForLine("Changing log level from info to debug", 0s));
  EXPECT_TRUE(child.WaitForLine("Skipping unreadable line of dotenv file.", 0s));
  for (const auto& line : JsonLines(child)) {
    if (line.value("message", "") == "Starting QEL TMS Navigation service") {
      EXPECT_EQ(line["config"]["Streams"]["Speed"]["Enabled"], true);
      EXPECT_EQ(line["config"]["Logging"]["Level"], "debug");
    }
  }
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(20s), 0);
  EXPECT_TRUE(child.WaitForLine("Stopping splitter GNSS Antenna State", 0s)) << "the speed stream makes it exist";
}

}  // namespace
}  // namespace nav
