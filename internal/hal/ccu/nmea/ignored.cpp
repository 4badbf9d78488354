#include "internal/hal/ccu/nmea/ignored.h"

#include <algorithm>
#include <cstring>

namespace nav::hal::ccu::nmea {

const IgnoredSentences& IgnoredSentences::Default() {
  static const IgnoredSentences kDefault({"GLGSV", "GPGSV", "GPVTG", "GPGLL", "GPTXT"});
  return kDefault;
}

IgnoredSentences::IgnoredSentences(std::vector<std::string> texts) : texts_(std::move(texts)) {
  std::erase_if(texts_, [](const std::string& text) { return text.empty(); });
  for (const std::string& text : texts_) {
    const auto first = static_cast<unsigned char>(text.front());
    first_[first] = true;
    common_first_ = common_first_ == -1 || common_first_ == first ? first : -2;
  }
}

bool IgnoredSentences::Matches(std::string_view sentence) const {
  if (texts_.empty()) return false;
  const auto at_text = [&](size_t at) {
    const std::string_view rest = sentence.substr(at);
    return std::any_of(texts_.begin(), texts_.end(), [&](const std::string& text) { return rest.starts_with(text); });
  };
  // Every sentence is tested, so the common case (all texts begin alike, as the talker IDs do)
  // looks for that one character with memchr instead of walking byte by byte.
  if (common_first_ >= 0) {
    const char first = static_cast<char>(common_first_);
    for (size_t at = sentence.find(first); at != std::string_view::npos; at = sentence.find(first, at + 1)) {
      if (at_text(at)) return true;
    }
    return false;
  }
  for (size_t at = 0; at < sentence.size(); ++at) {
    if (first_[static_cast<unsigned char>(sentence[at])] && at_text(at)) return true;
  }
  return false;
}

}  // namespace nav::hal::ccu::nmea
