// Writing one spool file: lines go through a 4096-byte buffer into a temporary file, which is then
// moved into the spool directory, so the agent never reads a half-written file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/error.h"
#include "libs/core/result.h"

namespace chainmonitoring {

class TempFile {
 public:
  // A new file in `directory` whose name is `prefix` followed by a random suffix, created with
  // permissions 0666 less the process mask.
  static core::Result<std::unique_ptr<TempFile>> Create(const std::filesystem::path& directory,
                                                        std::string_view prefix);
  // Closes the file if still open and removes it.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes the line and a line feed.
  void WriteLine(std::string_view line);
  // Flushes the buffer and closes the file; an error when any write failed.
  core::Error Close();

 private:
  TempFile(std::filesystem::path path, FILE* file);

  std::filesystem::path path_;
  FILE* file_;
  int write_errno_ = 0;
  char buffer_[4096];
};

// Where and why a file operation of this file failed, for log fields: the path it failed on and the
// system's error text ("No such file or directory").
struct FileFailure {
  std::string path;
  std::string system_error;
};
// The file failure behind `err` or any of its causes: every error of this file carries one, also
// when wrapped further. Nothing for other errors.
std::optional<FileFailure> FileFailureOf(const core::Error& err);

// Moves `source` to `destination`: a rename, or, when that fails (another file system), a copy
// into a hidden file beside the destination that is then renamed over it. The destination is
// replaced whole or not at all.
core::Error MoveOrCopy(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace chainmonitoring
