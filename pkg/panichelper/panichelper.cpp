#include "pkg/panichelper/panichelper.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "libs/core/task.h"

namespace nav::panichelper {
namespace {

std::mutex callback_mu;
PanicCallback& Callback() {
  static auto* callback = new PanicCallback();
  return *callback;
}

// The stack of the task as the guard sees it, one frame per line.
std::string StackTrace() {
  void* frames[64];
  int count = backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string text;
  for (int i = 0; symbols && i < count; ++i) {
    text += symbols.get()[i];
    text += '\n';
  }
  return text;
}

void Report(const structlog::Entry& logger, const std::string& location, const std::string& text,
            const core::Error& err) {
  std::string stack = StackTrace();
  logger.With("location", location)
      .WithBytes("stack", {reinterpret_cast<const uint8_t*>(stack.data()), stack.size()})
      .With("panic", true)
      .Errorf("recovered: {}", text);
  PanicCallback callback;
  {
    std::lock_guard lock(callback_mu);
    callback = Callback();
  }
  if (callback) callback(logger, err);
}

}  // namespace

void SetGlobalPanicCallback(PanicCallback callback) {
  std::lock_guard lock(callback_mu);
  Callback() = std::move(callback);
}

void DefaultPanicHandler(const structlog::Entry& logger, const std::string& location,
                         const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& fault) {
    Report(logger, location, fault.what(), core::New(fault.what()));
  } catch (...) {
    Report(logger, location, "unknown fault", core::Error());
  }
}

void Go(const structlog::Entry& logger, const std::string& location, std::function<void()> body) {
  core::Go(location, [logger, location, body = std::move(body)] { DefaultPanicHandler(logger, location, body); });
}

}  // namespace nav::panichelper
