// Test helper: a task of a test, on a thread of its own from construction. Stop() makes the task
// return through the test's own stop function and joins the thread; the destructor does so if the
// test did not, so a test that ends early on a failed assertion fails rather than aborting the
// binary on a joinable thread.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace core::testing {

class TestTask {
 public:
  // `stop` makes `body` return (cancels its context, say); it may run after `body` has returned.
  TestTask(std::function<void()> stop, std::function<void()> body)
      : stop_(std::move(stop)), thread_(std::move(body)) {}
  ~TestTask() { Stop(); }
  TestTask(const TestTask&) = delete;
  TestTask& operator=(const TestTask&) = delete;

  // Stops the task and waits until it has returned. Later calls do nothing.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_();
    thread_.join();
  }

 private:
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace core::testing
