// Reading dotenv text (NAME=VALUE lines), as configuration tools and editors write it.
//
// Rules: blank lines and lines whose first non-blank character is "#" are skipped; an optional
// "export " prefix is dropped; blanks around the name and the "=" are ignored. A value is either
// unquoted (trimmed; a "#" after a blank starts a comment), in single quotes (taken literally), or
// in double quotes (with the escapes \n, \r, \t, \", \\, \$ and \'); after a closing quote only
// blanks and a comment may follow. Names are letters, digits, "_", "." and "-", not starting with a
// digit. Values are not expanded. A later line wins over an earlier one with the same name.
//
// A line that breaks these rules is skipped and reported with its number (counted from 1); it never
// takes the lines after it along, so quoted values end on their own line. Pure functions, safe
// from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/result.h"

namespace nav::env::dotenv {

struct LineError {
  int line = 0;
  std::string reason;

  friend bool operator==(const LineError&, const LineError&) = default;
};

struct Document {
  std::map<std::string, std::string> values;
  std::vector<LineError> errors;  // in line order
};

Document Parse(std::string_view text);

// The file's bytes; an error naming the file when it cannot be read.
core::Result<std::string> ReadText(const std::string& path);

// The file's content parsed; an error when it cannot be read (missing, a directory, no access).
core::Result<Document> ReadFile(const std::string& path);

}  // namespace nav::env::dotenv
