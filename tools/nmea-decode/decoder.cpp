/*
 * Pulls framed sentences from a byte source, hands each to the bundler, and turns the outcome into
 * a JSON line, a count or both. Run drives the loop and calls Take for each sentence. Take and Run
 * update the counters that PrintSummary reads, so the summary is complete once Run has returned.
 * Framing errors from the scanner are counted apart from bundling errors.
 */
#include "tools/nmea-decode/decoder.h"

#include <algorithm>
#include <utility>

#include "tools/nmea-decode/json_line.h"

namespace nav::tools::nmea_decode {

namespace nmea = hal::ccu::nmea;

std::string_view ErrorKind(const nmea::BundleError& err) {
  // Most specific first: a mapping failure wraps the parse error of its sentence.
  static const std::pair<const core::Error*, std::string_view> kKinds[] = {
      {&nmea::ErrBundleIncomplete, "incomplete bundle"},
      {&nmea::ErrNoValidRMC, "RMC not valid"},
      {&nmea::ErrTimeMismatch, "GGA time mismatch"},
      {&hal::ccu::nmea::ErrParseRMC, "RMC not usable"},
      {&hal::ccu::nmea::ErrParseGGA, "GGA not usable"},
      {&nmea::ErrNotSupported, "unsupported sentence"},
      {&nmea::ErrChecksumMismatch, "checksum mismatch"},
      {&nmea::ErrBadFraming, "bad framing"},
      {&nmea::ErrInvalidField, "bad field"},
  };
  for (const auto& [kind, name] : kKinds) {
    if (err.Err.Is(*kind)) return name;
  }
  // Every failure gets some name, so the counts per kind always add up to bundling_errors_.
  return "other";
}

Decoder::Decoder(std::string_view antenna, std::ostream& out, std::ostream& log, bool verbose)
    : bundler_(antenna), out_(out), log_(log), verbose_(verbose) {}

core::Error Decoder::Run(const hal::ccu::SentenceScanner::ReadFunc& read) {
  hal::ccu::SentenceScanner scanner(read);
  while (true) {
    while (scanner.Scan()) Take(scanner.Token());
    if (!scanner.Err()) return {};
    // Taken before Resync moves the scanner on, since it is needed afterwards for the log or as
    // the return value.
    const core::Error err = scanner.Err();
    if (!scanner.Resync()) return err;
    ++stream_errors_;
    log_ << "stream error: " << err.Text() << "; skipping to the next sentence\n";
  }
}

void Decoder::Take(std::string_view sentence) {
  ++sentences_;
  hal::ccu::nmea::BundleResult result = bundler_.Bundle(sentence);
  // The measurement and the error are checked independently: a result that carries both is written
  // and counted as a failure too.
  if (result.measurement) {
    ++measurements_;
    line_.clear();
    AppendMeasurementJSON(line_, *result.measurement);
    line_ += '\n';
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  }
  if (result.err) {
    ++bundling_errors_;
    const std::string_view kind = ErrorKind(*result.err);
    auto it = errors_by_kind_.find(kind);
    // The map's transparent comparison finds a string_view directly, so a std::string key is built
    // only for the first failure of a kind.
    if (it == errors_by_kind_.end()) it = errors_by_kind_.emplace(kind, 0).first;
    ++it->second;
    if (verbose_) {
      std::string text = result.err->Text();
      // Keeps one failure on one log line, even when its error text spans several.
      std::replace(text.begin(), text.end(), '\n', ' ');
      log_ << "bundling NMEA sentence failed (" << kind << "): " << text << '\n';
    }
  }
}

void Decoder::PrintSummary(std::ostream& os) const {
  os << "sentences: " << sentences_ << '\n'
     << "measurements: " << measurements_ << '\n'
     << "bundling errors: " << bundling_errors_ << '\n';
  for (const auto& [kind, count] : errors_by_kind_) os << "  " << kind << ": " << count << '\n';
  os << "stream errors: " << stream_errors_ << '\n';
}

}  // namespace nav::tools::nmea_decode
