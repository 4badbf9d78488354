#include "internal/hal/ccu/sentence_splitter.h"

#include <algorithm>
#include <cstring>

namespace nav::hal::ccu {

const core::Error ErrSentenceStart = core::New("sentence does not start with $");
const core::Error ErrSentenceTooLong = core::New("sentence too long");

Split splitSentences(std::string_view data, bool at_eof) {
  if (data.empty()) return {};
  if (data.front() != '$') return {0, std::nullopt, ErrSentenceStart};
  if (at_eof) return {data.size(), data, {}};
  const size_t next = data.find('$', 1);
  if (next == std::string_view::npos) return {};
  return {next, data.substr(0, next), {}};
}

SentenceScanner::SentenceScanner(ReadFunc read, size_t max_token_size)
    : read_(std::move(read)), max_(std::max<size_t>(max_token_size, 1)), buf_(std::min<size_t>(max_, 4096)) {}

bool SentenceScanner::Scan() {
  token_ = {};
  while (!done_) {
    if (skipping_) {
      const auto next = std::find(buf_.begin() + static_cast<std::ptrdiff_t>(start_),
                                  buf_.begin() + static_cast<std::ptrdiff_t>(end_), '$');
      start_ = static_cast<size_t>(next - buf_.begin());
      skipping_ = start_ == end_;
    }
    if (!skipping_ && (end_ > start_ || at_eof_)) {
      const Split split = splitSentences(std::string_view(buf_.data() + start_, end_ - start_), at_eof_);
      if (split.err) return Stop(split.err, true);
      start_ += split.advance;
      if (split.token) {
        token_ = *split.token;
        return true;
      }
    }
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
  if (start_ < end_ && buf_[start_] == '$') ++start_;  // the start of the over-long sentence
  skipping_ = true;
  framing_error_ = false;
  done_ = false;
  err_ = {};
  return true;
}

}  // namespace nav::hal::ccu
