#include "pkg/masterdata/file_desc.h"

#include <array>
#include <optional>
#include <regex>
#include <utility>

namespace nav::masterdata {
namespace {

const std::array<std::pair<FileType, std::regex>, 5>& Patterns() {
  static const std::array<std::pair<FileType, std::regex>, 5> patterns = {{
      {StationNL, std::regex(R"(^(\d{8})_RIS_STN_(\d{8})\.xml$)")},
      {StationML, std::regex(R"(^(\d{8})_KAVO_STN_(\d{8})\.xml$)")},
      {SpecialNL, std::regex(R"(^(\d{8})_ETD_MSS_ALT_BBA_Teksten_(\d{8})\.xml$)")},
      {SpecialML, std::regex(R"(^(\d{8})_ETD_MSS_ALT_BBA_Teksten_ML_(\d{8})\.xml$)")},
      {Rsi, std::regex(R"(^(\d{8})_ALGEMEEN_RSI_(\d{8})\.xml$)")},
  }};
  return patterns;
}

// yyyymmdd, eight ASCII digits, as a calendar date.
std::optional<std::chrono::sys_days> ParseDate(const std::string& digits) {
  auto number = [&](size_t pos, size_t len) {
    int n = 0;
    for (size_t i = pos; i < pos + len; ++i) n = n * 10 + (digits[i] - '0');
    return n;
  };
  std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                   std::chrono::month{static_cast<unsigned>(number(4, 2))},
                                   std::chrono::day{static_cast<unsigned>(number(6, 2))}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date};
}

// effective < now, without converting far dates (year 9999) into the clock's nanosecond range.
bool Before(std::chrono::sys_days effective, std::chrono::system_clock::time_point now) {
  auto today = std::chrono::floor<std::chrono::days>(now);
  return effective < today || (effective == today && now > today);
}

}  // namespace

FileDesc Identify(const std::string& dir, const std::string& name) {
  for (const auto& [typ, pattern] : Patterns()) {
    std::smatch match;
    if (!std::regex_match(name, match, pattern)) continue;
    if (auto effective = ParseDate(match[2].str())) return FileDesc{name, dir, *effective, typ};
  }
  return FileDesc{name, dir, {}, Ignore};
}

FileDesc FilterFiles(const std::vector<FileDesc>& files, FileType typ, std::chrono::system_clock::time_point now) {
  const FileDesc* chosen = nullptr;
  for (const FileDesc& file : files) {
    if (file.typ != typ || !Before(file.effective, now)) continue;
    if (chosen == nullptr || file.effective > chosen->effective) chosen = &file;
  }
  return chosen ? *chosen : FileDesc{};
}

}  // namespace nav::masterdata
