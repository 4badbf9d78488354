#include "libs/async/header.h"

#include <algorithm>

#include "libs/core/ascii.h"

namespace async {

std::string Header::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (core::EqualFold(key, name)) return value;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : fields_) {
    if (core::EqualFold(key, name)) values.push_back(value);
  }
  return values;
}

bool Header::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return core::EqualFold(f.first, name); });
}

void Header::Set(std::string_view name, std::string value) {
  Del(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Header::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return core::EqualFold(f.first, name); });
}

}  // namespace async
