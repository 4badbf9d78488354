#include "internal/hal/ccu/nmea/parse.h"

#include "internal/hal/ccu/nmea/errors.h"

namespace nav::hal::ccu::nmea {

const BaseSentence& Base(const Sentence& sentence) {
  return std::visit([](const auto& s) -> const BaseSentence& { return s; }, sentence);
}

Parsed parse(std::string_view text) {
  auto base = parseSentence(text);
  if (!base.ok()) return {std::nullopt, base.error()};
  if (base->Raw.starts_with("$")) {
    if (base->Type == "GGA") {
      auto [gga, err] = newGGA(std::move(*base));
      return {std::move(gga), std::move(err)};
    }
    if (base->Type == "GSA") {
      auto [gsa, err] = newGSA(std::move(*base));
      return {std::move(gsa), std::move(err)};
    }
    if (base->Type == "RMC") {
      auto [rmc, err] = newRMC(std::move(*base));
      return {std::move(rmc), std::move(err)};
    }
  }
  return {std::nullopt, NotSupportedError{base->Prefix()}.Error()};
}

std::pair<std::string, core::Error> getType(std::string_view text) {
  Parsed parsed = parse(text);
  return {parsed.sentence ? Base(*parsed.sentence).Type : std::string(), std::move(parsed.err)};
}

bool isIgnoredNMEASentence(std::string_view text) {
  for (std::string_view ignored : {"GLGSV", "GPGSV", "GPVTG", "GPGLL", "GPTXT"}) {
    if (text.find(ignored) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace nav::hal::ccu::nmea
