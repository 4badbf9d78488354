// The service as a process: start-up, the orderly stop on SIGTERM, and the ways it refuses to start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>

#include "tests/support/process.h"

namespace nav {
namespace {

using namespace std::chrono_literals;

// Runs the built binary as a child process and judges it from outside, by its exit status and the
// lines it logs. Each test starts from the variables of Environment(), changes what it is about
// and hands the result to a ChildProcess. Tests of a running service wait for its started line
// before they send a signal; tests of a refusal go straight to Wait. The log is searched for
// single messages or their order once the process has ended, when no further line can be written.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries that run at the same time apart. Tests within one binary
    // get the same path, so each relies on TearDown having removed the directory of the one
    // before.
    spool_ = std::filesystem::temp_directory_path() / ("navigation-lifecycle-" + std::to_string(getpid()));
    std::filesystem::create_directories(spool_);
  }
  // The child processes are locals of the test bodies, so they are already destroyed when their
  // spool directory is removed.
  void TearDown() override { std::filesystem::remove_all(spool_); }

  // A complete set with which the service starts without antennas. Each call asks for a free port
  // anew, so a test that needs to know the port must keep the returned map.
  std::map<std::string, std::string> Environment() const {
    return {{"KAVO_RSU_TYPE", "DAKO"},
            {"KAVO_RSU_NR", "1234"},
            {"METRICS_SPOOLDIRECTORY", spool_.string()},
            {"NAVIGATION__API__PORT", std::to_string(testing::FreePort())},
            {"DISABLE_CCUCLIENT", "true"}};
  }

  // The messages of the JSON lines, in order.
  static std::vector<std::string> Messages(testing::ChildProcess& child) {
    std::vector<std::string> messages;
    for (const std::string& line : child.Lines()) {
      // With exceptions switched off, a line that is not JSON yields a discarded value, which
      // is_object() turns down, so plain text in the output is passed over.
      auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_object() && json.contains("message")) messages.push_back(json["message"]);
    }
    return messages;
  }

  // Returns the first line whose message equals the text exactly, or null if there is none.
  // Indexing that null with a key gives null again, so a missing line fails the caller's
  // comparison instead of throwing.
  static nlohmann::json LineWith(testing::ChildProcess& child, const std::string& message) {
    for (const std::string& line : child.Lines()) {
      auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_object() && json.value("message", "") == message) return json;
    }
    return nullptr;
  }

  std::filesystem::path spool_;
};


TEST_F(LifecycleTest, SigtermStopsInOrderAndASecondOneChangesNothing) {
  auto environment = Environment();
  environment["NAVIGATION__STREAMS__SPEED__ENABLED"] = "true";  // so the GNSS splitter exists too
  testing::ChildProcess child({NAV_BINARY}, environment);
  ASSERT_TRUE(child.WaitForLine("QEL TMS Navigation service started.", 20s));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.WaitForLine("QEL TMS Navigation service shutting down.", 10s));
  // Sent only after the shutdown line, so it arrives while the stop is under way. The count of the
  // "Received" line further down shows that it was not handled as a new request.
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(20s), 0);

  std::vector<std::string> expected = {"Received Terminated signal, closing",
                                       "QEL TMS Navigation service shutting down.",
                                       "http server stopped",
                                       "http server shutdown complete",
                                       "Stopping splitter GNSS Antenna State",
                                       "Stopping splitter Nearstop",
                                       "Stopping splitter Speed",
                                       "context canceled",
                                       "QEL TMS Navigation exited."};
  std::vector<std::string> messages = Messages(child);
  auto position = messages.begin();
  for (const std::string& message : expected) {
    // Each search resumes at the previous match, so other messages may lie in between but the
    // order must hold. If the Speed splitter stopped before the Nearstop one, the search for Speed
    // would run to the end and fail.
    position = std::find(position, messages.end(), message);
    ASSERT_NE(position, messages.end()) << "missing or out of order: " << message;
  }
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Received Terminated signal, closing"), 1);
  // The cancelled context is logged as an error although the exit status is 0, so an error line
  // alone does not mean a failed stop.
  EXPECT_EQ(LineWith(child, "context canceled")["level"], "error");
  EXPECT_EQ(LineWith(child, "CCU client is disabled.")["level"], "warning");
  EXPECT_EQ(LineWith(child, "Cannot validate AMQP configuration, sending via AMQP disabled.")["level"], "warning");

  nlohmann::json started = LineWith(child, "Starting QEL TMS Navigation service");
  EXPECT_EQ(started["rolling_stock_variant"], "DAKO DIO2");
  // Compared as a number: the text "1234" from the environment must be logged as a JSON integer,
  // not as a string.
  EXPECT_EQ(started["rolling_stock_number"], 1234);
  EXPECT_TRUE(started["config"].is_object());
}

TEST_F(LifecycleTest, DisabledGNSSStreamLeavesTheCCUAlone) {
  auto environment = Environment();
  // Without this the flag would keep the CCU clients off by itself, and the test would say nothing
  // about the stream's own switch.
  environment.erase("DISABLE_CCUCLIENT");
  environment["NAVIGATION__STREAMS__GNSS__ENABLED"] = "false";
  environment["NAVIGATION__HAL__CCU__GNSS1__ADDRESS"] = "127.0.0.1:" + std::to_string(testing::FreePort());
  environment["NAVIGATION__HAL__CCU__GNSS2__ADDRESS"] = "127.0.0.1:" + std::to_string(testing::FreePort());
  testing::ChildProcess child({NAV_BINARY}, environment);
  ASSERT_TRUE(child.WaitForLine("QEL TMS Navigation service started.", 20s));
  ASSERT_TRUE(child.WaitForLine("GNSS flow is disabled.", 10s));
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(20s), 0);
  EXPECT_EQ(LineWith(child, "GNSS flow is disabled.")["level"], "warning");
  EXPECT_EQ(LineWith(child, "GNSS flow is disabled.")["stream"], "gnss");
  // LineWith compares whole messages, so this line is distinct from "GNSS flow is disabled." even
  // though both begin alike.
  EXPECT_FALSE(LineWith(child, "GNSS flow is disabled: the CCU clients are not started.").is_null());
  // Looks for the text anywhere in each message, and after the exit, so a client started late
  // would be noticed too.
  for (const std::string& message : Messages(child)) {
    EXPECT_EQ(message.find("Starting CCU"), std::string::npos) << message;
  }
}

TEST_F(LifecycleTest, RefusalsToStart) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> changes;  // nothing removes the variable
    int status;
    const char* message;
  };
  // An unset variable and an empty one are different cases: without KAVO_RSU_NR the message is "No
  // ... defined", with "" it is "Invalid ...". The number 4294967296 is 2^32, one more than 32
  // bits can hold.
  const std::vector<Case> cases = {
      {"no rolling stock number", {{"KAVO_RSU_NR", std::nullopt}}, 1, "No KAVO_RSU_NR defined"},
      {"no rolling stock type", {{"KAVO_RSU_TYPE", std::nullopt}}, 1, "No KAVO_RSU_TYPE defined"},
      {"empty number", {{"KAVO_RSU_NR", ""}}, 1, "Invalid KAVO_RSU_NR \"\": not an unsigned 32-bit decimal number"},
      {"number not decimal", {{"KAVO_RSU_NR", "12a"}}, 1,
       "Invalid KAVO_RSU_NR \"12a\": not an unsigned 32-bit decimal number"},
      {"negative number", {{"KAVO_RSU_NR", "-1"}}, 1,
       "Invalid KAVO_RSU_NR \"-1\": not an unsigned 32-bit decimal number"},
      {"number above 32 bits", {{"KAVO_RSU_NR", "4294967296"}}, 1,
       "Invalid KAVO_RSU_NR \"4294967296\": not an unsigned 32-bit decimal number"},
      {"bad flag", {{"DISABLE_CCUCLIENT", "maybe"}}, 1,
       "Found wrong value for DISABLE_CCUCLIENT. Expected YES, NO, TRUE, FALSE"},
      {"bad duration", {{"NAVIGATION__STREAMS__GNSS__REST__INTERVAL", "abc"}}, 1, "Cannot load configuration."},
      {"port above 65535", {{"NAVIGATION__API__PORT", "70000"}}, 1, "Cannot load configuration."},
      {"empty port", {{"NAVIGATION__API__PORT", ""}}, 1, "Cannot load configuration."},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so the changes of one do not carry over to the next.
    auto environment = Environment();
    for (const auto& [name, value] : c.changes) {
      if (!value) {
        environment.erase(name);
      } else {
        environment[name] = *value;
      }
    }
    testing::ChildProcess child({NAV_BINARY}, environment);
    EXPECT_EQ(child.Wait(20s), c.status) << c.name;
    EXPECT_EQ(LineWith(child, c.message)["level"], "fatal") << c.name;
    // The process has already ended, so there is nothing to wait for and the limit can be zero.
    EXPECT_FALSE(child.WaitForLine("Starting splitter", 0s)) << c.name << ": nothing may start";
  }
  // The line of a bad number names the variable and its value, and keeps the parser's reason.
  testing::ChildProcess child({NAV_BINARY}, [&] {
    auto environment = Environment();
    environment["KAVO_RSU_NR"] = "abc";
    return environment;
  }());
  EXPECT_EQ(child.Wait(20s), 1);
  nlohmann::json line = LineWith(child, "Invalid KAVO_RSU_NR \"abc\": not an unsigned 32-bit decimal number");
  EXPECT_EQ(line["level"], "fatal");
  EXPECT_EQ(line["error"], "strconv.ParseUint: parsing \"abc\": invalid syntax");

  // A port that the socket layer would cut to 16 bits is named, not listened on.
  testing::ChildProcess wrapped({NAV_BINARY}, [&] {
    auto environment = Environment();
    // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, a valid port. The error must
    // therefore show the full number as configured.
    environment["NAVIGATION__API__PORT"] = "70000";
    return environment;
  }());
  EXPECT_EQ(wrapped.Wait(20s), 1);
  EXPECT_EQ(LineWith(wrapped, "Cannot load configuration.")["error"],
            "decoding \"api.port\": port must be between 1 and 65535, got 70000");
}

TEST_F(LifecycleTest, CommandLine) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  // Asking for the usage works without any configured environment.
  for (const Case& c : {Case{{NAV_BINARY, "-h"}, 0}, Case{{NAV_BINARY, "-help"}, 0}, Case{{NAV_BINARY, "-x"}, 2}}) {
    // The expected status also picks the environment: the help flags get an empty one, while -x
    // gets a complete one, so that its status 2 comes from the flag and not from a missing
    // variable, which would give 1.
    testing::ChildProcess child(c.argv, c.status == 0 ? std::map<std::string, std::string>{} : Environment());
    EXPECT_EQ(child.Wait(20s), c.status) << c.argv.back();
    EXPECT_FALSE(child.WaitForLine("Logging at", 0s)) << c.argv.back() << ": the service must not start";
    if (c.status == 2) {
      EXPECT_TRUE(child.WaitForLine("flag provided but not defined: -x", 1s));
      EXPECT_TRUE(child.WaitForLine("Indicate we are running in PaaS", 1s));
    }
  }
}

TEST_F(LifecycleTest, FatalSignalLeavesAFatalLineAndEndsByTheSignal) {
  testing::ChildProcess child({NAV_BINARY}, Environment());
  ASSERT_TRUE(child.WaitForLine("QEL TMS Navigation service started.", 20s));
  child.Signal(SIGSEGV);
  // On Linux SIGSEGV is 11, so the expected value is 139, the shell's convention for a process
  // ended by a signal.
  EXPECT_EQ(child.Wait(20s), 128 + SIGSEGV);
  nlohmann::json line = LineWith(child, "Fatal signal SIGSEGV received, the process ends.");
  EXPECT_EQ(line["level"], "fatal");
  EXPECT_EQ(line["signal"], "SIGSEGV");
  EXPECT_EQ(line["service"], "navigation");
  // The content differs from run to run, so it only has to be there. A missing stack fails as
  // well, since get() throws on null.
  EXPECT_FALSE(line["stack"].get<std::string>().empty());
}

}  // namespace
}  // namespace nav
