// The status page: one self-contained HTML document (styles, script and drawings inline) that polls
// "status.json" next to it once a second. Compiled in from status.html.
#pragma once

#include <string_view>

namespace nav::status {

std::string_view Page();

}  // namespace nav::status
