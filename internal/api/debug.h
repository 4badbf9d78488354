// Run-time diagnostics under "/debug" for people looking at a running service: build, uptime,
// threads, memory and the configuration in force.
//
//   /debug, /debug/    everything below as one JSON document
//   /debug/build       version, build date, compiler
//   /debug/uptime      time since the process started
//   /debug/threads     thread count and each thread's id and name
//   /debug/memory      the process's memory figures in kB
//   /debug/config      the configuration as the caller renders it
#pragma once

#include <functional>
#include <string>

#include "libs/async/handler.h"

namespace nav::api {

struct DebugInfo {
  std::string version;
  std::string build_date;
  // The configuration in force, secrets already masked; JSON text is shown as JSON.
  std::function<std::string()> configuration;
};

// Serves the diagnostics; mounted at "/debug". Only GET and HEAD; unknown paths answer 404.
async::HandlerFunc DebugHandler(DebugInfo info);

}  // namespace nav::api
