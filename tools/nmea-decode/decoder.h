// Decoder: frames and bundles an NMEA byte stream exactly as the CCU antenna client does, writes
// each finished measurement as one JSON line and counts what it met.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/hal/ccu/nmea/bundler.h"
#include "internal/hal/ccu/sentence_splitter.h"

namespace nav::tools::nmea_decode {

// A short name for the kind of a bundling failure ("checksum mismatch", "incomplete bundle", ...).
std::string_view ErrorKind(const hal::ccu::nmea::BundleError& err);

class Decoder {
 public:
  // `log` gets stream errors, and every bundling failure when `verbose` is set.
  Decoder(std::string_view antenna, std::ostream& out, std::ostream& log, bool verbose);

  // Reads the whole stream. A stream that does not start with "$" or holds an over-long sentence
  // is taken up again at the next "$" (the client would reconnect). Gives the source's error, if any.
  core::Error Run(const hal::ccu::SentenceScanner::ReadFunc& read);

  // "sentences: N", "measurements: N", "bundling errors: N" with one line per kind, "stream errors: N".
  void PrintSummary(std::ostream& os) const;

 private:
  void Take(std::string_view sentence);

  hal::ccu::nmea::Bundler bundler_;
  std::ostream& out_;
  std::ostream& log_;
  bool verbose_;
  size_t sentences_ = 0;
  size_t measurements_ = 0;
  size_t bundling_errors_ = 0;
  size_t stream_errors_ = 0;
  std::map<std::string, size_t, std::less<>> errors_by_kind_;
  std::string line_;  // reused for every output line
};

}  // namespace nav::tools::nmea_decode
