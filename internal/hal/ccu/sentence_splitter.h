// Framing of the CCU's NMEA byte stream into sentence texts: a token runs from a "$" up to its
// first line feed, or up to, not including, the next "$" when that comes first (line ends stay in
// the token). A sentence is therefore handed on as soon as its line end arrives, without waiting
// for the first byte of the next one. Bytes after a line end and before the next "$" are a token of
// their own, which the bundler reports as a bad sentence; only at the start of the stream is a byte
// other than "$" a framing error.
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

// One step over the bytes buffered so far. No token and no error asks for more bytes (after
// consuming `advance` bytes of white space, when there were any). `after_line_end`: the previous
// token of this stream ended with a line feed, so `data` may begin with stray bytes; white space
// there is dropped (the sentence parser would trim it anyway), anything else becomes a token.
Split splitSentences(std::string_view data, bool at_eof, bool after_line_end = false);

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
  bool skipping_ = false;        // dropping bytes up to the next "$"
  bool after_line_end_ = false;  // the last token ended with a line feed
  core::Error read_err_;
  core::Error err_;
  std::string_view token_;
};

}  // namespace nav::hal::ccu
