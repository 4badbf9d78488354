// Test helper: the value tree of a YAML text that must parse; a parse error fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "libs/config/yaml.h"

namespace cfgstore::testing {

inline Value MustParse(std::string_view text) {
  core::Result<Value> parsed = ParseYAML(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error().Text();
  return parsed.ok() ? *parsed : Value();
}

}  // namespace cfgstore::testing
