// Dispatch of one sentence text to its typed record. Pure functions without state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "internal/hal/ccu/nmea/gga.h"
#include "internal/hal/ccu/nmea/gsa.h"
#include "internal/hal/ccu/nmea/rmc.h"
#include "libs/core/error.h"

namespace nav::hal::ccu::nmea {

// The sentence kinds this system reads.
using Sentence = std::variant<GGA, GSA, RMC>;

const BaseSentence& Base(const Sentence& sentence);

struct Parsed {
  std::optional<Sentence> sentence;
  // A framing or checksum error (no sentence), an unsupported sentence (no sentence, kind
  // ErrNotSupported), or the first bad field of a sentence that is present all the same.
  core::Error err;
};

// GGA, GSA and RMC of any talker, starting with "$".
Parsed parse(std::string_view text);

// The type of what parse produced (empty when nothing) and parse's error.
std::pair<std::string, core::Error> getType(std::string_view text);

// Whether the text is one of the sentences skipped by default (IgnoredSentences::Default).
bool isIgnoredNMEASentence(std::string_view text);

}  // namespace nav::hal::ccu::nmea
