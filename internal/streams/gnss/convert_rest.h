// The IT documents of the GNSS state: one per antenna, from its current measurement.
#pragma once

#include <string>

#include "internal/model/gnss/measurement.h"
#include "internal/streams/gnss/state.h"
#include "libs/core/clock.h"
#include "pkg/it/gnss/message.h"
#include "pkg/sender/rest.h"

namespace nav::streams::gnss {

// The document of one measurement, generated at `now` for the RSU `rsu` (its number text).
it::gnss::Message ToITMessage(const model::gnss::Measurement& m, const std::string& rsu, core::TimePoint now);

// One document per antenna state, in no promised order, for the RSU of number text `rsu`; each reads
// the time afresh. `path` is the endpoint path, not used.
sender::Payloads convertREST(const std::string& path, const State& state, const std::string& rsu,
                             const core::Clock& clock);

}  // namespace nav::streams::gnss
