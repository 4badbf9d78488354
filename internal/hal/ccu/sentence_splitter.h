// Framing of the CCU's NMEA byte stream into sentence texts: a token runs from a "$" up to, not
// including, the next "$" (line ends stay in the token), so the last sentence of a burst is
// delivered when the next one begins or the stream ends.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "libs/core/result.h"

namespace nav::hal::ccu {

// The longest token the scanner buffers.
inline constexpr size_t kMaxSentenceSize = 65536;

extern const core::Error ErrSentenceStart;    // "sentence does not start with $"
extern const core::Error ErrSentenceTooLong;  // "sentence too long"

struct Split {
  size_t advance = 0;                     // bytes consumed
  std::optional<std::string_view> token;  // a view into the data given
  core::Error err;
};

// One step over the bytes buffered so far. No token and no error asks for more bytes.
Split splitSentences(std::string_view data, bool at_eof);

// Reads sentence after sentence from a byte source, buffering at most max_token_size bytes.
class SentenceScanner {
 public:
  // Fills part of the buffer and gives the count; 0 means the stream has ended.
  using ReadFunc = std::function<core::Result<size_t>(std::span<char> buffer)>;

  explicit SentenceScanner(ReadFunc read, size_t max_token_size = kMaxSentenceSize);

  // The next token; false at the end of the stream or on an error. When the source fails, the
  // bytes buffered before are still delivered as a last token, then Err reports the failure.
  bool Scan();
  // Valid until the next call of Scan.
  std::string_view Token() const { return token_; }
  // The error that ended scanning (framing, size or the source's); none at a clean end.
  const core::Error& Err() const { return err_; }
  // After a framing or size error: lets scanning go on from the next "$", dropping the bytes
  // before it (a reader that cannot reconnect resynchronises this way). False in any other state.
  bool Resync();

 private:
  // Ends scanning with `err`; a framing error allows Resync.
  bool Stop(core::Error err, bool framing);
  // Reads more bytes, making room first; false when the buffer is full at its maximum.
  bool Fill();

  ReadFunc read_;
  size_t max_;
  std::vector<char> buf_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool at_eof_ = false;
  bool done_ = false;
  bool framing_error_ = false;
  bool skipping_ = false;  // dropping bytes up to the next "$"
  core::Error read_err_;
  core::Error err_;
  std::string_view token_;
};

}  // namespace nav::hal::ccu
