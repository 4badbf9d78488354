#include "internal/hal/ccu/bundler.h"

#include "internal/hal/ccu/nmea/measurement.h"
#include "internal/hal/ccu/nmea/parse.h"

namespace nav::hal::ccu {

const core::Error ErrParseRMC = core::New("could not parse RMC");
const core::Error ErrParseGGA = core::New("could not parse GGA");

Bundler::Bundler(std::string_view antenna) : antenna_(model::gnss::ParseAntenna(antenna)) {}

BundleResult Bundler::Bundle(std::string_view sentence) {
  if (nmea::isIgnoredNMEASentence(sentence)) return {};
  auto [type, err] = nmea::getType(sentence);
  if (type == "GGA") {
    gga_ = sentence;
  } else if (type == "GSA") {
    gsa_ = sentence;
  } else if (type == "RMC") {
    rmc_ = sentence;
  }
  if (err) return {std::nullopt, Failure(std::move(err))};
  if (type != "GGA") return {};

  BundleResult result;
  if (gga_.empty() || rmc_.empty()) {
    result.err = Failure(nmea::ErrBundleIncomplete);
  } else {
    model::gnss::Measurement m;
    m.Antenna = antenna_;
    if (core::Error rmc_err = nmea::ParseRMC(rmc_, &m)) {
      result.err = Failure(core::Join({ErrParseRMC, rmc_err}));
    } else if (core::Error gga_err = nmea::ParseGGA(gga_, &m)) {
      result.err = Failure(core::Join({ErrParseGGA, gga_err}));
    } else {
      nmea::ParseGSA(gsa_, &m);  // optional: without a usable GSA the GGA's HDOP stays
      result.measurement = m;
    }
  }
  gga_.clear();
  gsa_.clear();
  rmc_.clear();
  return result;
}

}  // namespace nav::hal::ccu
