// ValidationResult: the reason codes of one judgement of a GNSS measurement (its position or its
// heading), in the order the checks ran. No code means reliable.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/core/error.h"

namespace nav::streams::gnss::validation {

struct ValidationResult {
  std::vector<std::string> Errors;

  bool IsValid() const { return Errors.empty(); }
  // No error when valid; otherwise one error whose text is the codes in order, one per line.
  core::Error Error() const;
  void AddError(std::string code) { Errors.push_back(std::move(code)); }

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

// JSON form: {"Errors": [codes]}.
void to_json(nlohmann::json& j, const ValidationResult& r);

}  // namespace nav::streams::gnss::validation
