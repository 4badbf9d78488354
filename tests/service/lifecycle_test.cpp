// The service as a process: start-up, the orderly stop on SIGTERM, and the ways it refuses to start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/process.h"

namespace nav {
namespace {

using namespace std::chrono_literals;

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool_ = std::filesystem::temp_directory_path() / ("navigation-lifecycle-" + std::to_string(getpid()));
    std::filesystem::create_directories(spool_);
  }
  void TearDown() override { std::filesystem::remove_all(spool_); }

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
      auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_object() && json.contains("message")) messages.push_back(json["message"]);
    }
    return messages;
  }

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
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(20s), 0);

  std::vector<std::string> expected = {"Received Terminated signal, closing",
                                       "QEL TMS Navigation service shutting down.",
                                       "http server shutdown complete",
                                       "Stopping splitter GNSS Antenna State",
                                       "Stopping splitter Nearstop",
                                       "Stopping splitter Speed",
                                       "context canceled",
                                       "QEL TMS Navigation exited."};
  std::vector<std::string> messages = Messages(child);
  auto position = messages.begin();
  for (const std::string& message : expected) {
    position = std::find(position, messages.end(), message);
    ASSERT_NE(position, messages.end()) << "missing or out of order: " << message;
  }
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Received Terminated signal, closing"), 1);
  EXPECT_EQ(LineWith(child, "context canceled")["level"], "error");
  EXPECT_EQ(LineWith(child, "CCU client is disabled.")["level"], "warning");
  EXPECT_EQ(LineWith(child, "Cannot validate AMQP configuration, sending via AMQP disabled.")["level"], "warning");

  nlohmann::json started = LineWith(child, "Starting QEL TMS Navigation service");
  EXPECT_EQ(started["rolling_stock_variant"], "DAKO DIO2");
  EXPECT_EQ(started["rolling_stock_number"], 1234);
  EXPECT_TRUE(started["config"].is_object());
}

TEST_F(LifecycleTest, DisabledGNSSStreamLeavesTheCCUAlone) {
  auto environment = Environment();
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
  EXPECT_FALSE(LineWith(child, "GNSS flow is disabled: the CCU clients are not started.").is_null());
  for (const std::string& message : Messages(child)) {
    EXPECT_EQ(message.find("Starting CCU"), std::string::npos) << message;
  }
}

TEST_F(LifecycleTest, RefusalsToStart) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;  // an empty value removes the variable
    int status;
    const char* message;
    const char* error_line = nullptr;  // logged at error level before the exit
  };
  const std::vector<Case> cases = {
      {"no rolling stock number", {{"KAVO_RSU_NR", ""}}, 1, "No KAVO_RSU_NR defined"},
      {"no rolling stock type", {{"KAVO_RSU_TYPE", ""}}, 1, "No KAVO_RSU_TYPE defined"},
      {"number not decimal", {{"KAVO_RSU_NR", "12a"}}, 0, "QEL TMS Navigation exited.",
       "strconv.ParseUint: parsing \"12a\": invalid syntax"},
      {"number above 32 bits", {{"KAVO_RSU_NR", "4294967296"}}, 0, "QEL TMS Navigation exited.",
       "strconv.ParseUint: parsing \"4294967296\": value out of range"},
      {"bad flag", {{"DISABLE_CCUCLIENT", "maybe"}}, 1,
       "Found wrong value for DISABLE_CCUCLIENT. Expected YES, NO, TRUE, FALSE"},
      {"bad duration", {{"NAVIGATION__STREAMS__GNSS__REST__INTERVAL", "abc"}}, 1, "Cannot load configuration."},
  };
  for (const Case& c : cases) {
    auto environment = Environment();
    for (const auto& [name, value] : c.changes) {
      if (value.empty()) {
        environment.erase(name);
      } else {
        environment[name] = value;
      }
    }
    testing::ChildProcess child({NAV_BINARY}, environment);
    EXPECT_EQ(child.Wait(20s), c.status) << c.name;
    EXPECT_TRUE(child.WaitForLine(c.message, 1s)) << c.name;
    if (c.error_line) {
      EXPECT_EQ(LineWith(child, c.error_line)["level"], "error") << c.name;
    }
    if (c.status == 0) {
      EXPECT_FALSE(child.WaitForLine("Starting splitter", 0s)) << c.name << ": nothing may start";
    }
  }
}

TEST_F(LifecycleTest, BadCommandLineOptionEndsWithUsage) {
  testing::ChildProcess child({NAV_BINARY, "-x"}, Environment());
  EXPECT_EQ(child.Wait(20s), 2);
  EXPECT_TRUE(child.WaitForLine("Indicate we are running in PaaS", 1s));
}

}  // namespace
}  // namespace nav
