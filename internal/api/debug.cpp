/*
 * Answers diagnostic requests with JSON gathered afresh from the running process. Small builders
 * each produce one section, and the handler either picks one by path or joins them all into a
 * single document. Thread and memory figures are read from /proc, so they rely on Linux; where it
 * cannot be read, those sections come out empty and the request still succeeds. The process start
 * time is the only state kept at file level.
 */
#include "internal/api/debug.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "libs/core/duration.h"

namespace nav::api {

namespace {

using Json = nlohmann::ordered_json;

// Taken when the program's static objects are set up, that is at process start.
const auto kProcessStart = std::chrono::steady_clock::now();

// Returns an empty string if the file cannot be read, as when a thread ends between being listed
// and being looked up.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

Json Build(const DebugInfo& info) {
  return Json{{"version", info.version}, {"build_date", info.build_date}, {"compiler", __VERSION__}};
}

Json Uptime() {
  // The steady clock is unaffected by changes to the system time. The cast drops fractions, so 1.9
  // s is reported as 1.
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kProcessStart);
  return Json{{"uptime", core::FormatDuration(uptime)}, {"seconds", uptime.count()}};
}

Json Threads() {
  Json threads = Json::array();
  // If the directory cannot be opened, the result is a count of 0 and an empty list.
  if (DIR* dir = opendir("/proc/self/task")) {
    std::vector<std::pair<long, std::string>> found;
    while (dirent* entry = readdir(dir)) {
      std::string id = entry->d_name;
      // Skips "." and "..", which std::stol could not convert.
      if (id.empty() || !std::all_of(id.begin(), id.end(), ::isdigit)) continue;
      // The id is stored as a number so that sorting puts 99 before 100, which a text sort would
      // not.
      found.emplace_back(std::stol(id), ReadFirstLine("/proc/self/task/" + id + "/comm"));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    for (const auto& [id, name] : found) threads.push_back(Json{{"id", id}, {"name", name}});
  }
  return Json{{"count", threads.size()}, {"threads", threads}};
}

Json Memory() {
  Json memory = Json::object();
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Lines such as "VmRSS:	   12345 kB".
    if (!line.starts_with("Vm") && !line.starts_with("Rss")) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    long kilobytes = 0;
    std::string unit;
    // The example above gives "VmRSS_kB": 12345. A line with another unit or without a number is
    // left out.
    if (value >> kilobytes >> unit && unit == "kB") memory[line.substr(0, colon) + "_kB"] = kilobytes;
  }
  return memory;
}

Json Configuration(const DebugInfo& info) {
  // Becomes a JSON null, so the section stays present when no callback was given.
  if (!info.configuration) return nullptr;
  std::string text = info.configuration();
  // Parsing with exceptions turned off yields a discarded value on bad input, and the text is then
  // shown as a plain JSON string.
  Json parsed = Json::parse(text, nullptr, false);
  return parsed.is_discarded() ? Json(text) : parsed;
}

void WriteJson(async::ResponseWriter& w, const Json& document) {
  w.Headers().Set("Content-Type", "application/json");
  // Thread names may hold arbitrary bytes. The `replace` handler substitutes invalid UTF-8, where
  // the default one would throw.
  w.Write(document.dump(2, ' ', false, Json::error_handler_t::replace));
  w.Write("\n");
}

}  // namespace

async::HandlerFunc DebugHandler(DebugInfo info) {
  return [info = std::move(info)](async::ResponseWriter& w, const async::Request& r) {
    // The method is checked before the path, so a POST to an unknown path answers 405, not 404.
    if (r.Method() != "GET" && r.Method() != "HEAD") {
      w.Headers().Set("Allow", "GET, HEAD");
      w.WriteHeader(405);
      return;
    }
    std::string path = r.Path();
    if (path == "/debug" || path == "/debug/") {
      return WriteJson(w, Json{{"build", Build(info)},
                               {"uptime", Uptime()},
                               {"threads", Threads()},
                               {"memory", Memory()},
                               {"configuration", Configuration(info)}});
    }
    if (path == "/debug/build") return WriteJson(w, Build(info));
    if (path == "/debug/uptime") return WriteJson(w, Uptime());
    if (path == "/debug/threads") return WriteJson(w, Threads());
    if (path == "/debug/memory") return WriteJson(w, Memory());
    if (path == "/debug/config") return WriteJson(w, Configuration(info));
    async::Error(w, "404 page not found", 404);
  };
}

}  // namespace nav::api
