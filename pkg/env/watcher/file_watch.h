// Watching one file through its directory with inotify: a write that is closed, a rename into the
// directory (a new file over the old one, or a configuration tool's data directory swapped) and a
// new name in it all make the file be read again, once the directory has been quiet for 50 ms (so a
// file rewritten in place is not read half-written); only a content that differs from the last one
// read is handed on. Reading a file that is briefly absent is no change.
//
// Threads: New runs on the caller; Run blocks on its own task until the stop signal fires or the
// directory goes away. Owns the inotify descriptor and the wake-up descriptor.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "libs/core/context.h"
#include "libs/core/result.h"

namespace nav::env::watcher {

class FileWatch {
 public:
  using OnContent = std::function<void(const std::string& content)>;

  // Sets up the watch on the file's directory; `content` is the content already known.
  static core::Result<std::unique_ptr<FileWatch>> New(std::string path, std::string content);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  const std::string& Path() const { return path_; }

  // Calls `on_content` with every new content until `ctx` is cancelled; returns an error when the
  // watch ends for another reason (the directory was removed or moved, or reading events failed).
  core::Error Run(const core::Context& ctx, const OnContent& on_content);

 private:
  FileWatch(std::string path, std::string content, int inotify_fd, int wake_fd);
  void ReadAgain(const OnContent& on_content);
  // Reads the pending events; true when one may have changed the file, an error when the directory
  // went away or reading failed.
  core::Result<bool> DrainEvents(char* buffer, size_t size);

  std::string path_;
  std::string name_;  // the file's name within its directory
  std::string content_;
  int inotify_fd_;
  int wake_fd_;
};

}  // namespace nav::env::watcher
