#include "internal/streams/gnss/validation/validation_result.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace nav::streams::gnss::validation {

core::Error ValidationResult::Error() const {
  if (IsValid()) return {};
  return core::New(fmt::format("{}", fmt::join(Errors, "\n")));
}

void to_json(nlohmann::json& j, const ValidationResult& r) { j = {{"Errors", r.Errors}}; }

}  // namespace nav::streams::gnss::validation
