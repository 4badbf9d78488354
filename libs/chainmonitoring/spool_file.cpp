/*
 * Writes lines to a uniquely named temporary file and then puts that file in place of a
 * destination. A caller creates a TempFile, writes its lines, calls Close to learn whether all
 * writes succeeded, and only then passes the path to MoveOrCopy; the destructor removes whatever
 * is still at the temporary path. Errors carry the failing path and the system text as separately
 * marked causes, which FileFailureOf finds again however deeply the error was wrapped.
 */
#include "libs/chainmonitoring/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace chainmonitoring {
namespace {

// Mark the two causes of a file error that hold its path and its system error text.
const core::Error kPathMark = core::New("path");
const core::Error kSystemErrorMark = core::New("system error");

// Each detail becomes the text of a small error that wraps its mark, which is the shape MarkedText
// searches for. The error number is a parameter, so it is read at the failed call, before the work
// in here can change errno.
core::Error ErrnoError(std::string_view what, const std::filesystem::path& path, int err) {
  std::string system_error = std::strerror(err);
  return core::Error::Wrapping(fmt::format("{} {}: {}", what, path.string(), system_error),
                               {core::Error::Wrapping(path.string(), {kPathMark}),
                                core::Error::Wrapping(system_error, {kSystemErrorMark})});
}

// The text of the first cause in `err`'s tree that wraps `mark` directly.
const std::string* MarkedText(const core::Error& err, const core::Error& mark) {
  // The search is depth first: a cause equal to the mark means that this error's own text is the
  // one wanted, otherwise each cause is searched in turn.
  for (const core::Error& cause : err.Causes()) {
    if (cause == mark) return &err.Text();
    if (const std::string* found = MarkedText(cause, mark)) return found;
  }
  return nullptr;
}

std::string RandomSuffix() {
  // One generator per thread needs no lock. The suffix lies between 0 and 999999999 and has no
  // leading zeros.
  thread_local std::mt19937_64 random{std::random_device{}()};
  return std::to_string(random() % 1'000'000'000);
}

// Opens a new file named prefix + random suffix in `directory`; retries on a name already taken.
core::Result<std::pair<std::filesystem::path, int>> OpenUnique(const std::filesystem::path& directory,
                                                               std::string_view prefix) {
  int err = 0;
  std::filesystem::path path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = directory / (std::string(prefix) + RandomSuffix());
    // O_EXCL makes the call fail with EEXIST when the name exists, so an existing file is never
    // opened or overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{path, fd};
    err = errno;
    // Only a taken name is worth another try. After 100 taken names the error reports the last
    // path tried.
    if (err != EEXIST) break;
  }
  return ErrnoError("cannot create", path, err);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data, so the loop moves on by what was accepted. A result of
    // 0 counts as failure, or the loop could run forever.
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

core::Error CopyInto(const std::filesystem::path& source, int out, const std::filesystem::path& out_path) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoError("cannot open", source, errno);
  char buffer[4096];
  core::Error result;
  while (true) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before the descriptor is closed, because close may change errno.
      result = ErrnoError("cannot read", source, errno);
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      result = ErrnoError("cannot write", out_path, errno);
      break;
    }
  }
  ::close(in);
  return result;
}

}  // namespace

core::Result<std::unique_ptr<TempFile>> TempFile::Create(const std::filesystem::path& directory,
                                                         std::string_view prefix) {
  auto opened = OpenUnique(directory, prefix);
  if (!opened) return opened.error();
  auto [path, fd] = *opened;
  FILE* file = ::fdopen(fd, "w");
  if (!file) {
    // Saved first, since closing and removing the file may overwrite errno.
    int err = errno;
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return ErrnoError("cannot open", path, err);
  }
  return std::unique_ptr<TempFile>(new TempFile(std::move(path), file));
}

TempFile::TempFile(std::filesystem::path path, FILE* file) : path_(std::move(path)), file_(file) {
  // The stream uses a member as its buffer, so the file must be closed before the object's memory
  // goes; the destructor body sees to that. setvbuf has to come before the first write.
  std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
}

TempFile::~TempFile() {
  if (file_) std::fclose(file_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void TempFile::WriteLine(std::string_view line) {
  // After the first failure further lines are dropped, and Close reports that first error.
  if (write_errno_ != 0) return;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF) {
    // EIO stands in when errno is 0, because a stored 0 would mean that no write failed.
    write_errno_ = errno != 0 ? errno : EIO;
  }
}

// fclose writes out the buffered rest, so a full disk may show up only here. Call it once and
// write nothing after it: file_ is null from then on, which also keeps the destructor from closing
// it again.
core::Error TempFile::Close() {
  if (std::fclose(file_) != 0 && write_errno_ == 0) write_errno_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  return write_errno_ != 0 ? ErrnoError("cannot write", path_, write_errno_) : core::Error();
}

std::optional<FileFailure> FileFailureOf(const core::Error& err) {
  const std::string* path = MarkedText(err, kPathMark);
  const std::string* system_error = MarkedText(err, kSystemErrorMark);
  if (!path || !system_error) return std::nullopt;
  // The texts are copied, because the pointers refer to strings inside the error tree.
  return FileFailure{*path, *system_error};
}

core::Error MoveOrCopy(const std::filesystem::path& source, const std::filesystem::path& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return {};
  // The staging file shares the destination's directory so that the second rename stays within one
  // file system. For myapp.txt it is named .myapp.txt. plus the random suffix.
  auto opened = OpenUnique(destination.parent_path(), "." + destination.filename().string() + ".");
  if (!opened) return opened.error();
  auto [staging, fd] = *opened;
  core::Error err = CopyInto(source, fd, staging);
  // close can report a late write error, so its result counts too, but an earlier error from the
  // copy is kept.
  if (::close(fd) != 0 && !err) err = ErrnoError("cannot write", staging, errno);
  if (!err && ::rename(staging.c_str(), destination.c_str()) != 0) {
    err = ErrnoError("cannot rename to", destination, errno);
  }
  if (err) {
    std::error_code ignored;
    std::filesystem::remove(staging, ignored);
  }
  return err;
}

}  // namespace chainmonitoring
