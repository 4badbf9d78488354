#include "internal/hal/ccu/nmea/sentence.h"

#include <fmt/format.h>

#include "internal/hal/ccu/nmea/errors.h"

namespace nav::hal::ccu::nmea {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string UpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

uint8_t XORChecksum(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  return sum;
}

core::Result<BaseSentence> parseSentence(std::string_view text) {
  const std::string_view raw = TrimSpace(text);
  if (raw.empty() || (raw.front() != '$' && raw.front() != '!')) {
    return core::Error::Wrapping("nmea: sentence does not start with a '$' or '!'", {ErrBadFraming});
  }
  const size_t star = raw.find('*');
  if (star == std::string_view::npos) {
    return core::Error::Wrapping("nmea: sentence does not contain checksum separator", {ErrBadFraming});
  }
  const std::string_view body = raw.substr(1, star - 1);
  std::string received = UpperASCII(raw.substr(star + 1));
  const uint8_t computed = XORChecksum(body);
  if (received != fmt::format("{:X}", computed) && received != fmt::format("{:02X}", computed)) {
    return core::Error::Wrapping(
        fmt::format("nmea: sentence checksum mismatch [{:02X}] != [{}] in sentence [{}]", computed, received, raw),
        {ErrChecksumMismatch});
  }

  BaseSentence s;
  size_t comma = body.find(',');
  const std::string_view address = body.substr(0, comma);
  while (comma != std::string_view::npos) {
    const size_t next = body.find(',', comma + 1);
    s.Fields.emplace_back(body.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1));
    comma = next;
  }
  if (address.starts_with("PMTK")) {
    s.Talker = "PMTK";
    s.Type = address.substr(4);
  } else if (address.starts_with("P")) {
    s.Talker = "P";
    s.Type = address.substr(1);
  } else if (address.size() >= 2) {
    s.Talker = address.substr(0, 2);
    s.Type = address.substr(2);
  } else {
    s.Talker = address;
  }
  s.Checksum = std::move(received);
  s.Raw = raw;
  return s;
}

}  // namespace nav::hal::ccu::nmea
