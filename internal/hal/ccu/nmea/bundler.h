// Bundler: combines the RMC, GSA and GGA sentences of one receiver into one measurement. It keeps
// the latest text of each kind; a GGA closes the bundle. One per antenna task, not shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/ignored.h"
#include "internal/hal/ccu/nmea/parse.h"
#include "internal/model/gnss/measurement.h"

namespace nav::hal::ccu::nmea {

extern const core::Error ErrParseRMC;  // "could not parse RMC"
extern const core::Error ErrParseGGA;  // "could not parse GGA"

// A finished measurement, a failure with the bundle's texts, or neither (the bundle goes on).
struct BundleResult {
  std::optional<model::gnss::Measurement> measurement;
  std::optional<BundleError> err;
};

class Bundler {
 public:
  // `antenna` is "GNSS1" or "GNSS2"; it names the antenna of every measurement. Sentences that
  // `ignored` matches are skipped.
  explicit Bundler(std::string_view antenna, IgnoredSentences ignored = IgnoredSentences::Default());

  // Takes one sentence text. Sentences of no use are skipped; a sentence that fails to parse is a
  // failure but keeps the bundle; a GGA closes the bundle (needing an RMC) and empties it.
  BundleResult Bundle(std::string_view sentence);

 private:
  BundleError Failure(core::Error err) const { return {std::move(err), gsa_, rmc_, gga_}; }

  model::gnss::Antenna antenna_;
  IgnoredSentences ignored_;
  std::string gga_;
  std::string gsa_;
  std::string rmc_;
  // What parse gave for each text held, so that closing the bundle does not parse again.
  Parsed gsa_parsed_;
  Parsed rmc_parsed_;
};

}  // namespace nav::hal::ccu::nmea
