#include "internal/hal/ccu/nmea/parse.h"

#include <utility>

#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/ignored.h"

namespace nav::hal::ccu::nmea {

const BaseSentence& Base(const Sentence& sentence) {
  return std::visit([](const auto& s) -> const BaseSentence& { return s; }, sentence);
}

namespace {

// The record of kind T over `base`, built where it is returned.
template <typename T, core::Error (*Read)(T&)>
Parsed Record(BaseSentence base) {
  Parsed parsed;
  T& record = std::get<T>(parsed.sentence.emplace(std::in_place_type<T>));
  static_cast<BaseSentence&>(record) = std::move(base);
  parsed.err = Read(record);
  return parsed;
}

}  // namespace

Parsed newGGA(BaseSentence sentence) { return Record<GGA, readGGA>(std::move(sentence)); }
Parsed newGSA(BaseSentence sentence) { return Record<GSA, readGSA>(std::move(sentence)); }
Parsed newRMC(BaseSentence sentence) { return Record<RMC, readRMC>(std::move(sentence)); }

Parsed parse(std::string_view text) {
  BaseSentence base;
  if (core::Error err = readSentence(text, base)) return {std::nullopt, std::move(err)};
  if (base.Raw.starts_with("$")) {
    if (base.Type == "GGA") return newGGA(std::move(base));
    if (base.Type == "GSA") return newGSA(std::move(base));
    if (base.Type == "RMC") return newRMC(std::move(base));
  }
  return {std::nullopt, NotSupportedError{base.Prefix()}.Error()};
}

SentenceType getType(std::string_view text) {
  Parsed parsed = parse(text);
  return {parsed.sentence ? Base(*parsed.sentence).Type : std::string(), std::move(parsed.err)};
}

bool isIgnoredNMEASentence(std::string_view text) { return IgnoredSentences::Default().Matches(text); }

}  // namespace nav::hal::ccu::nmea
