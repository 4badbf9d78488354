/*
 * Each test forks a child that installs the handlers and then dies by a signal, while the parent
 * collects the child's standard error through a pipe and takes the signal from the wait status.
 * The fork is needed because the handler ends the process it runs in. One test checks a JSON line
 * field by field after a real fault, the other checks the text layout for signals raised in code.
 */
#include "pkg/panichelper/fatal_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "libs/log/log.h"
#include "pkg/panichelper/base64_testing.h"

namespace nav::panichelper {
namespace {

// Writes through a null pointer: a real fault, not a signal sent from outside.
[[gnu::noinline]] void WriteThroughNull(volatile int* target) { *target = 1; }

struct Ended {
  int signal = 0;  // the signal that ended the child, 0 when it exited
  std::string errors;
};

// Runs `body` in a child process with the handlers installed, its standard error captured.
template <typename Body>
Ended RunChild(const structlog::Formatter& formatter, Body body) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Must come before the install and the body, so that whatever they write to standard error
    // ends up in the pipe.
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    InstallFatalSignalHandlers(formatter, {{"service", "navigation"}, {"team", "qel"}});
    body();
    // Reached only when `body` returns, which leaves `signal` at 0. _exit keeps the child from
    // running the test program's exit handlers.
    _exit(0);
  }
  // Without this the parent would hold a write end itself, and the read loop would never see the
  // end of the file.
  close(pipe_fds[1]);
  Ended ended;
  char buffer[4096];
  // Drains the pipe before waitpid: a child blocked on a full pipe could not end while the parent
  // waited for it.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) ended.errors.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

TEST(FatalSignalTest, AFaultLeavesOneFatalJSONLineAndEndsByItsSignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer takes over the handling of real faults";
#endif
  structlog::JSONFormatter formatter;
  Ended ended = RunChild(formatter, [] { WriteThroughNull(nullptr); });
  EXPECT_EQ(ended.signal, SIGSEGV);
  ASSERT_FALSE(ended.errors.empty());
  ASSERT_EQ(ended.errors.back(), '\n');
  auto json = nlohmann::json::parse(ended.errors);  // exactly one line of JSON
  EXPECT_EQ(json["level"], "fatal");
  EXPECT_EQ(json["message"], "Fatal signal SIGSEGV received, the process ends.");
  EXPECT_EQ(json["signal"], "SIGSEGV");
  EXPECT_EQ(json["service"], "navigation");
  EXPECT_EQ(json["team"], "qel");
  std::string stamp = json["@timestamp"];
  EXPECT_EQ(stamp.substr(0, 2), "20");
  EXPECT_EQ(stamp[10], 'T');
  std::string stack = testing::DecodeBase64(json["stack"]);
  // The decoded stack has one line per frame, so this asks for at least three frames.
  EXPECT_GE(std::count(stack.begin(), stack.end(), '\n'), 3) << stack;
}

TEST(FatalSignalTest, EachSignalIsNamedAndEndsTheProcessByIt) {
  structlog::TextFormatter formatter;
  for (auto [number, name] : {std::pair{SIGABRT, "SIGABRT"}, std::pair{SIGBUS, "SIGBUS"}, std::pair{SIGFPE, "SIGFPE"},
                              std::pair{SIGILL, "SIGILL"}}) {
    Ended ended = RunChild(formatter, [number = number] {
      if (number == SIGABRT) std::abort();
      raise(number);
    });
    EXPECT_EQ(ended.signal, number) << name;
    EXPECT_NE(ended.errors.find("FATA"), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find(std::string("Fatal signal ") + name), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find("stack"), std::string::npos) << ended.errors;
    // The stack's own line breaks are hidden by Base64, so one newline means one log line.
    EXPECT_EQ(std::count(ended.errors.begin(), ended.errors.end(), '\n'), 1) << ended.errors;
  }
}

}  // namespace
}  // namespace nav::panichelper
