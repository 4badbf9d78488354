// Whether the GNSS state is published to a destination.
#include <string>
#include <utility>

#include "internal/streams/gnss/state.h"
#include "pkg/amqp/destination.h"

namespace nav::streams::gnss {

std::pair<bool, std::string> State::Filter(const std::string& destination) const {
  std::pair<bool, std::string> decision{false, ""};
  Read([&](const StateSnapshot& data) {
    // Against the best state before the latest measurement: an unmoved best position is published
    // again only when its time has advanced. The first measurement has nothing to compare with.
    const AntennaState* best = data.BestAntennaState(false);
    if (!best || (data.PreviousPosition && *data.PreviousPosition == best->GetPosition())) {
      if (data.TimeOfMeasurement() <= data.PreviousTimeOfMeasurement) {
        decision = {true, "position or time of measurement not changed"};
        return;
      }
    }
    if (amqp::IsOnRSU(destination) && !data.BestAntennaState(true)) {
      decision = {true, "reliable antenna state not found"};
    }
  });
  return decision;
}

}  // namespace nav::streams::gnss
