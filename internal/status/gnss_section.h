// The GNSS section of the status document: every antenna's latest fix with its validation codes in
// words, the preferred antenna, the RSU centre, and the recorded track in local metres around the
// train (east and north of the newest centre, or of the preferred antenna before there is one).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/status/track.h"
#include "libs/core/clock.h"

namespace nav::status {

// A validation code in words ("LOSAT" -> "fewer than 3 satellites"); a code it does not know as is.
std::string CodeInWords(std::string_view code);

// Metres east and north of (`origin_latitude`, `origin_longitude`), on a local flat approximation
// that is exact to centimetres over the few kilometres a track spans.
struct LocalMetres {
  double east = 0;
  double north = 0;
};
LocalMetres ToLocalMetres(double origin_latitude, double origin_longitude, double latitude, double longitude);

// The section as of `now` (for ages), from a snapshot of the recorder's state and its track.
nlohmann::ordered_json GNSSSection(const TrackRecorder& track, core::TimePoint now);

}  // namespace nav::status
