/*
 * Cuts a byte stream into tokens. Scan offers the unread bytes, buf_ from start_ to end_, to
 * splitSentences and calls Fill for more while no token comes out. Stop ends the scanning, and
 * Resync can reopen it after a framing or size error. Tokens are views into buf_, whose bytes Fill
 * moves or reallocates, so a token must be used before the next Scan.
 */
#include "internal/hal/ccu/sentence_splitter.h"

#include <algorithm>
#include <cstring>

namespace nav::hal::ccu {

const core::Error ErrSentenceStart = core::New("sentence does not start with $");
const core::Error ErrSentenceTooLong = core::New("sentence too long");

Split splitSentences(std::string_view data, bool at_eof, bool after_line_end) {
  size_t skipped = 0;
  if (after_line_end) {
    // The minimum turns npos, when there is nothing but white space, into the full length.
    skipped = std::min(data.find_first_not_of(" \t\r\n"), data.size());
    data.remove_prefix(skipped);
  }
  if (data.empty()) return {skipped, std::nullopt, {}};
  if (data.front() != '$' && !after_line_end) return {0, std::nullopt, ErrSentenceStart};
  // The token ends after its first line feed unless a "$" comes before it.
  const void* lf = std::memchr(data.data(), '\n', data.size());
  const size_t search_end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data.data()) : data.size();
  // Starts at index 1, since a "$" at 0 opens this very token; "$$B" therefore gives "$" first.
  const void* next = search_end > 1 ? std::memchr(data.data() + 1, '$', search_end - 1) : nullptr;
  size_t end = 0;
  if (next) {
    end = static_cast<size_t>(static_cast<const char*>(next) - data.data());
  } else if (lf) {
    end = search_end + 1;
  } else if (at_eof) {
    end = data.size();
  } else {
    return {skipped, std::nullopt, {}};
  }
  return {skipped + end, data.substr(0, end), {}};
}

// buf_ is sized from max_, so max_ has to stay declared before it.
SentenceScanner::SentenceScanner(ReadFunc read, size_t max_token_size)
    : read_(std::move(read)), max_(std::max<size_t>(max_token_size, 1)), buf_(std::min<size_t>(max_, 4096)) {}

bool SentenceScanner::Scan() {
  token_ = {};
  while (!done_) {
    if (skipping_) {
      const auto next = std::find(buf_.begin() + static_cast<std::ptrdiff_t>(start_),
                                  buf_.begin() + static_cast<std::ptrdiff_t>(end_), '$');
      start_ = static_cast<size_t>(next - buf_.begin());
      // With no "$" found the bytes are dropped and skipping goes on after the next Fill.
      skipping_ = start_ == end_;
    }
    if (!skipping_ && (end_ > start_ || at_eof_)) {
      const Split split =
          splitSentences(std::string_view(buf_.data() + start_, end_ - start_), at_eof_, after_line_end_);
      if (split.err) return Stop(split.err, true);
      start_ += split.advance;
      if (split.token) {
        token_ = *split.token;
        // A token has at least one byte, so back() is valid.
        after_line_end_ = token_.back() == '\n';
        return true;
      }
    }
    // Reached when the buffered bytes are used up, so a source's failure shows after the last
    // token. read_err_ is empty at a clean end.
    if (at_eof_) return Stop(read_err_, false);
    if (!Fill()) return Stop(ErrSentenceTooLong, true);
  }
  return false;
}

bool SentenceScanner::Stop(core::Error err, bool framing) {
  err_ = std::move(err);
  framing_error_ = framing;
  done_ = true;
  return false;
}

bool SentenceScanner::Fill() {
  // Moving the unread bytes to the front first means that the buffer counts as full only when the
  // pending bytes alone fill it.
  if (start_ > 0) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == buf_.size()) {
    if (buf_.size() >= max_) return false;
    buf_.resize(std::min(buf_.size() * 2, max_));
  }
  auto n = read_(std::span<char>(buf_.data() + end_, buf_.size() - end_));
  if (!n.ok()) {
    read_err_ = n.error();
    at_eof_ = true;
  } else if (*n == 0) {
    at_eof_ = true;
  } else {
    end_ += std::min(*n, buf_.size() - end_);
  }
  return true;
}

bool SentenceScanner::Resync() {
  if (!framing_error_) return false;
  // Without this step skipping would stop at the same "$" and the size error would return. After a
  // bad stream start the byte is not "$" and is left to the skipping.
  if (start_ < end_ && buf_[start_] == '$') ++start_;  // the start of the over-long sentence
  skipping_ = true;
  framing_error_ = false;
  done_ = false;
  err_ = {};
  return true;
}

}  // namespace nav::hal::ccu
