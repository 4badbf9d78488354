// Debian's Chromium in headless mode, for tests that look at a page as a browser renders it: the
// document after its scripts ran, and a screenshot. Each call runs one browser process with a
// profile of its own, bounded in time.
#pragma once

#include <chrono>
#include <string>

#include "libs/core/result.h"

namespace nav::testing {

// Whether a chromium binary is on PATH.
bool HaveChromium();

// The rendered document of `url` after `settle` of the page's own time (timers and requests run
// meanwhile).
core::Result<std::string> RenderedDOM(const std::string& url, std::chrono::milliseconds settle);

// A PNG screenshot of `url` at `width` x `height` after `settle`, written to `png`.
core::Error Screenshot(const std::string& url, const std::string& png, int width, int height,
                       std::chrono::milliseconds settle);

// The text of the first element of `dom` whose start tag contains `attribute` (for example
// `data-peer="AMQP"`), its descendants' tags replaced by blanks; empty when there is none.
std::string ElementText(const std::string& dom, const std::string& attribute);

}  // namespace nav::testing
