/*
 * Drives a headless Chromium through the shell and hands back what it rendered. RenderedDOM and
 * Screenshot each choose the flags for their result and pass them to Run, which builds one command
 * line, waits for it to end and turns a non-zero status into an error. The DOM comes back through
 * standard output redirected to a file in a temporary folder, the picture through the path
 * Chromium itself writes. ElementText needs no browser and works on the DOM text by plain string
 * search.
 */
#include "tests/support/chromium.h"

#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <fstream>
#include <sstream>

#include "libs/core/testing/temp_dir.h"

namespace nav::testing {
namespace {

// Runs chromium headless with `mode` (one or more flags) on `url`; its standard output goes to `out`.
core::Error Run(const std::string& mode, const std::string& url, std::chrono::milliseconds settle,
                const std::filesystem::path& out) {
  core::testing::TempDir profile("chromium-profile");
  // `timeout 90` bounds real time, while the virtual time budget counts the page's own
  // milliseconds. The URL and the paths stand in single quotes, so they must not contain one.
  const std::string command =
      "timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run "
      "--hide-scrollbars --user-data-dir='" + profile.Path() + "' --virtual-time-budget=" +
      std::to_string(settle.count()) + " " + mode + " '" + url + "' >'" + out.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // This is the raw wait status, not the exit code: when `timeout` ends the browser with 124,
  // Linux shows 124 * 256 = 31744.
  if (status != 0) return core::New("chromium failed with status " + std::to_string(status) + ": " + command);
  return {};
}

}  // namespace

bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

core::Result<std::string> RenderedDOM(const std::string& url, std::chrono::milliseconds settle) {
  core::testing::TempDir dir("chromium-dom");
  const std::filesystem::path out = dir / "dom.html";
  if (core::Error err = Run("--dump-dom", url, settle, out)) return err;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

core::Error Screenshot(const std::string& url, const std::string& png, int width, int height,
                       std::chrono::milliseconds settle) {
  core::testing::TempDir dir("chromium-shot");
  std::filesystem::create_directories(std::filesystem::path(png).parent_path());
  const std::string mode = "--window-size=" + std::to_string(width) + "," + std::to_string(height) +
                           " --screenshot='" + png + "'";
  if (core::Error err = Run(mode, url, settle, dir / "out.txt")) return err;
  if (!std::filesystem::exists(png) || std::filesystem::file_size(png) == 0) {
    return core::New("chromium wrote no screenshot to " + png);
  }
  return {};
}

std::string ElementText(const std::string& dom, const std::string& attribute) {
  const size_t at = dom.find(attribute);
  if (at == std::string::npos) return "";
  const size_t start = dom.rfind('<', at);
  const std::string tag = dom.substr(start + 1, dom.find_first_of(" >", start) - start - 1);
  const size_t inner = dom.find('>', at) + 1;
  // Elements of the same name may nest: the end tag is the one that closes this element.
  size_t depth = 1, pos = inner;
  // pos moves just past the '<' of each tag found, so no tag counts twice. In `<div
  // a><div>x</div></div>` depth runs 1, 2, 1, 0.
  while (depth > 0) {
    const size_t open = dom.find("<" + tag, pos);
    const size_t close = dom.find("</" + tag + ">", pos);
    if (close == std::string::npos) return "";
    if (open != std::string::npos && open < close) {
      ++depth;
      pos = open + 1;
    } else {
      --depth;
      pos = close + 1;
    }
  }
  // pos - 1 is the '<' of the closing end tag. For `<b x>hi</b>` inner is 5 and pos is 8, which
  // leaves the two characters "hi".
  const std::string text = dom.substr(inner, pos - 1 - inner);
  return std::regex_replace(text, std::regex("<[^>]*>"), " ");
}

}  // namespace nav::testing
