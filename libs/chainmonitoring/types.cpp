#include "libs/chainmonitoring/types.h"

#include <array>

namespace chainmonitoring {
namespace {

template <size_t N>
std::string_view Lookup(const std::array<std::string_view, N>& words, int code, std::string_view fallback) {
  return code >= 0 && static_cast<size_t>(code) < N ? words[static_cast<size_t>(code)] : fallback;
}

bool IsValidCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

}  // namespace

const core::Error ErrInvalidTitle = core::New("invalid title, contains spaces or special characters");

std::string_view ToString(MetricType type) {
  static constexpr std::array<std::string_view, 8> kWords = {"unknown", "gauge",     "rate",      "string",
                                                             "state",   "timestamp", "histogram", "stats"};
  return Lookup(kWords, static_cast<int>(type), "unknown");
}

std::string_view ToString(Unit unit) {
  static constexpr std::array<std::string_view, 12> kWords = {"",   "b",  "B",  "Kb", "kB", "Mb",
                                                              "MB", "Gb", "GB", "S",  "ms", "Min"};
  return Lookup(kWords, static_cast<int>(unit), "");
}

std::string_view ToString(UnitRate rate) {
  static constexpr std::array<std::string_view, 4> kWords = {"", "/s", "/m", "/h"};
  return Lookup(kWords, static_cast<int>(rate), "");
}

std::string_view ToString(StateValue state) {
  static constexpr std::array<std::string_view, 10> kWords = {"true", "ok",      "good",    "online",  "healthy",
                                                              "warn", "crit",    "started", "running", "stopped"};
  return Lookup(kWords, static_cast<int>(state), "");
}

std::string_view ToString(Aggregate aggregate) {
  static constexpr std::array<std::string_view, 5> kWords = {"Avg", "Median", "P95", "Max", "Count"};
  return Lookup(kWords, static_cast<int>(aggregate), "");
}

bool HasInvalidCharacters(std::string_view text) {
  for (char c : text) {
    if (!IsValidCharacter(c)) return true;
  }
  return false;
}

std::string ReplaceInvalidCharacters(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (char c : text) {
    if (IsValidCharacter(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += replacement;
      in_run = true;
    }
  }
  return out;
}

}  // namespace chainmonitoring
