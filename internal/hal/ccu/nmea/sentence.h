// Framing of one NMEA 0183 sentence: start character, XOR checksum, address field and data fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/result.h"

namespace nav::hal::ccu::nmea {

// What every parsed sentence has; the typed records (GGA, GSA, RMC) extend it.
struct BaseSentence {
  std::string Talker;               // "GP", "GN", "P", "PMTK", ...
  std::string Type;                 // "GGA", ...
  std::vector<std::string> Fields;  // the fields after the address field, possibly empty texts
  std::string Checksum;             // as received, upper-cased
  std::string Raw;                  // the whole sentence without surrounding white space

  const std::string& DataType() const { return Type; }
  std::string Prefix() const { return Talker + Type; }  // "GPGGA"
  const std::string& String() const { return Raw; }
  const std::string& TalkerID() const { return Talker; }
};

// The XOR of all bytes of a sentence body (the text between the start character and the "*").
uint8_t XORChecksum(std::string_view body);

// Checks the framing and checksum of one sentence text and splits it into its fields. The received
// checksum may have one or two hexadecimal digits, in either letter case.
core::Result<BaseSentence> parseSentence(std::string_view text);

// parseSentence into `s` (fresh or reused), for callers that place the sentence themselves; on an
// error `s` is left in an unspecified state.
core::Error readSentence(std::string_view text, BaseSentence& s);

}  // namespace nav::hal::ccu::nmea
