/*
 * Drives the fault guard with bodies that throw and checks the log lines, the callback and the
 * stack text. Loggers write into local variables through SetOutput, so that a line can be parsed
 * as JSON. The callback is process-wide and captures locals by reference, so a test that sets one
 * resets it to null before those locals go away.
 */
#include "pkg/panichelper/panichelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pkg/panichelper/base64_testing.h"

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
  // A body that returns normally adds neither a line nor a call, so three runs give two of each.
  DefaultPanicHandler(structlog::Entry(&logger), "GNSSFlow", [] {});
  // An int is not a std::exception, so this takes the catch-all branch, which reports an empty
  // error.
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
  // `seen` holds the error of the last call, so the empty one from the thrown int has replaced the
  // first.
  EXPECT_FALSE(seen) << "a fault that is not an error hands no error to the callback";
}

TEST(PanicHelperTest, GroupWaitsUntilTheTasksFaultIsReported) {
  structlog::Logger logger;
  std::vector<std::string> lines;
  logger.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  std::atomic<bool> handed_over = false;
  // A slow callback: a task that left its group while unwinding would let Wait return before it.
  SetGlobalPanicCallback([&](const structlog::Entry&, const core::Error&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handed_over = true;
  });
  core::TaskGroup tasks;

  GoInGroup(structlog::Entry(&logger), "SpeedFlow", tasks, [] { throw std::runtime_error("late fault"); });
  // The task leaves the group only after DefaultPanicHandler returns, callback included, so the
  // flag must be set once Wait is over.
  tasks.Wait();
  SetGlobalPanicCallback(nullptr);

  EXPECT_TRUE(handed_over);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["message"], "recovered: late fault");
}

// Named functions, so the stack of the throw can be recognised in the report.
[[gnu::noinline]] void ThrowFromDeepInsideTheTask() { throw std::runtime_error("deep fault"); }
// Kept out of line so that the name has a frame of its own in the stack.
[[gnu::noinline]] void ThrowAnInteger() { throw 42; }
// The index is one past the last element, 2 for {1, 2}, so at() throws from inside the standard
// library and this function is its caller.
[[gnu::noinline]] int ReadPastTheEndOfAVector(const std::vector<int>& values) { return values.at(values.size()); }

// Runs `body` under the guard and returns the decoded stack. `body` must throw: otherwise `line`
// stays empty and parsing it fails.
std::string StackOfReport(const std::function<void()>& body) {
  structlog::Logger logger;
  std::string line;
  logger.SetOutput([&](std::string_view text) { line = text; });
  DefaultPanicHandler(structlog::Entry(&logger), "SpeedFlow", body);
  return testing::DecodeBase64(nlohmann::json::parse(line)["stack"]);
}

TEST(PanicHelperTest, StackShowsWhereTheFaultWasThrown) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* thrower;
  };
  const std::vector<Case> cases = {
      {"own throw", [] { ThrowFromDeepInsideTheTask(); }, "ThrowFromDeepInsideTheTask"},
      {"thrown by the standard library", [] { ReadPastTheEndOfAVector({1, 2}); }, "ReadPastTheEndOfAVector"},
      {"not an exception class", [] { ThrowAnInteger(); }, "ThrowAnInteger"},
  };
  for (const Case& c : cases) {
    std::string stack = StackOfReport(c.body);
    // Innermost first: the thrower comes before the guard's frames.
    size_t thrower = stack.find(c.thrower);
    EXPECT_NE(thrower, std::string::npos) << c.name << ":\n" << stack;
    // A smaller offset in the text means a frame further in. A thrower that was not found gives
    // npos, the largest offset, and fails here as well.
    EXPECT_LT(thrower, stack.find("DefaultPanicHandler")) << c.name << ":\n" << stack;
  }
}

}  // namespace
}  // namespace nav::panichelper
