#include "internal/hal/ccu/nmea/bundler.h"

#include "internal/hal/ccu/nmea/measurement.h"
#include "internal/hal/ccu/nmea/parse.h"

namespace nav::hal::ccu::nmea {

const core::Error ErrParseRMC = core::New("could not parse RMC");
const core::Error ErrParseGGA = core::New("could not parse GGA");

Bundler::Bundler(std::string_view antenna, IgnoredSentences ignored)
    : antenna_(model::gnss::ParseAntenna(antenna)), ignored_(std::move(ignored)) {}

BundleResult Bundler::Bundle(std::string_view sentence) {
  if (ignored_.Matches(sentence)) return {};
  Parsed parsed = parse(sentence);
  core::Error err = parsed.err;
  const bool is_gga = parsed.sentence && std::holds_alternative<GGA>(*parsed.sentence);
  if (is_gga) {
    gga_ = sentence;
  } else if (parsed.sentence && std::holds_alternative<GSA>(*parsed.sentence)) {
    gsa_ = sentence;
    gsa_parsed_ = std::move(parsed);
  } else if (parsed.sentence && std::holds_alternative<RMC>(*parsed.sentence)) {
    rmc_ = sentence;
    rmc_parsed_ = std::move(parsed);
  }
  if (err) return {std::nullopt, Failure(std::move(err))};
  if (!is_gga) return {};

  BundleResult result;
  if (gga_.empty() || rmc_.empty()) {
    result.err = Failure(ErrBundleIncomplete);
  } else {
    model::gnss::Measurement m;
    m.Antenna = antenna_;
    if (core::Error rmc_err = ParseRMC(rmc_parsed_, rmc_, &m)) {
      result.err = Failure(core::Join({ErrParseRMC, rmc_err}));
    } else if (core::Error gga_err = ParseGGA(parsed, gga_, &m)) {
      result.err = Failure(core::Join({ErrParseGGA, gga_err}));
    } else {
      // Optional: without a usable GSA the GGA's HDOP stays.
      if (!gsa_.empty()) (void)ParseGSA(gsa_parsed_, gsa_, &m);
      result.measurement = m;
    }
  }
  gga_.clear();
  gsa_.clear();
  rmc_.clear();
  gsa_parsed_ = {};
  rmc_parsed_ = {};
  return result;
}

}  // namespace nav::hal::ccu::nmea
