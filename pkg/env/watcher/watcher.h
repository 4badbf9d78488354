// The environment watcher: observed variable names are polled every period and also taken from an
// overrides file (dotenv text) that the platform may rewrite while the service runs; when an
// observed value changes, the entries that observe it are told.
//
// Ownership and threads: Observe, SetOverrides and WatchFile are called while setting up, before
// Start. Start runs two tasks until the stop signal fires: the watcher task (period ticks and
// overrides arriving from the file) and, with a watched file, the file-watch task. Refreshes and
// notifications run under one lock, so entries are never called concurrently with each other;
// they run on the watcher task.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/error.h"
#include "libs/log/log.h"
#include "pkg/env/dotenv/dotenv.h"

namespace nav::env::watcher {

// Variable name to value; an empty value means the variable is unset now.
using Changes = std::map<std::string, std::string>;
// The variables of an overrides file, names as written in the file.
using Overrides = std::map<std::string, std::string>;
using UpdateFunc = std::function<void(const Changes& changes)>;

class FileWatch;

// Logs each unreadable line of a dotenv file once, at warning level, with its number and the reason.
void ReportUnreadableLines(const structlog::Entry& logger, const std::string& path,
                           const std::vector<dotenv::LineError>& errors);

// The key list made of this single name receives every change.
inline constexpr std::string_view kAllKeys = "*";

class Watcher {
 public:
  // `clock` must outlive the tasks started by Start.
  explicit Watcher(structlog::Entry logger, core::Clock& clock = core::SystemClock());
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Adds an entry. Fails with "invalid key" when a name holds anything but letters, digits, "_"
  // and "-" (the list {"*"} excepted).
  core::Error Observe(std::vector<std::string> keys, UpdateFunc update);

  // The overrides in force from the start (the file's content as applied at start); from then on
  // they take precedence over the process environment for every observed name.
  void SetOverrides(Overrides overrides);

  // Watches `path` through its directory, so writing it in place, creating it and renaming another
  // file over it are all seen. `content` is the text applied at start: only a different content
  // becomes new overrides, and each new content's unreadable lines are logged once. Fails when the
  // watch cannot be set up (for example the directory is missing).
  core::Error WatchFile(const std::string& path, std::string content);

  // Takes the current values as the known ones (nobody is told) and starts the tasks: a refresh
  // every `period` (never when not positive) and whenever the watched file changes.
  void Start(const core::Context& ctx, std::chrono::nanoseconds period);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<FileWatch> file_watch_;
};

}  // namespace nav::env::watcher
