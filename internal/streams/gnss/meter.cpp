// The chain-monitoring values of the GNSS state.
#include <chrono>
#include <cstdlib>
#include <string>

#include "internal/streams/gnss/state.h"
#include "libs/chainmonitoring/chainmonitoring.h"
#include "libs/chainmonitoring/formatter.h"
#include "libs/chainmonitoring/tsb/direction.h"
#include "pkg/logging/logging.h"

namespace nav::streams::gnss {
namespace {

// The comparison below is strict and works on whole milliseconds, so a difference of exactly 5000
// ms raises no warning while 5001 ms does.
constexpr std::chrono::milliseconds kTimeDifferenceThreshold{5000};

// Built once on first use and deliberately not freed, so the reference stays valid even while
// other static objects are being destroyed at exit.
const std::shared_ptr<const chainmonitoring::Formatter>& DegreesFormatter() {
  static const auto* formatter = new std::shared_ptr<const chainmonitoring::Formatter>(chainmonitoring::NewFloatFormatter(5));
  return *formatter;
}

const std::shared_ptr<const chainmonitoring::Formatter>& HeadingFormatter() {
  static const auto* formatter = new std::shared_ptr<const chainmonitoring::Formatter>(chainmonitoring::NewFloatFormatter(2));
  return *formatter;
}

// A null `formatter` leaves the metric's own formatting alone, as the timestamps and the
// millisecond gauge need. The formatter is attached before the value is set.
template <typename Metric, typename Value>
void Set(const std::shared_ptr<Metric>& metric, const std::shared_ptr<const chainmonitoring::Formatter>* formatter,
         Value value) {
  if (!metric) return;  // the library has logged the bad name
  if (formatter) metric->WithFormatter(*formatter);
  metric->SetValue(std::move(value));
}

}  // namespace

// The lambda runs while Read holds the state's mutex, which is what keeps `best` valid. That mutex
// is not recursive, so calling a locking method of the same State in here, such as Snapshot, would
// deadlock. The best state is taken whatever its reliability, so an unreliable position is still
// metered.
void State::Meter(const core::Context& ctx, const core::Clock& clock, structlog::Repeats& repeats) const {
  const structlog::Entry log = logging::ContextLogger(ctx);
  Read([&](const StateSnapshot& data) {
    const AntennaState* best = data.BestAntennaState(false);
    if (!best) {
      log.WithError(ErrAntennaStateNotFound).Warn("Cannot meter antenna state");
      return;
    }
    const std::string gnss = chainmonitoring::tsb::Title(chainmonitoring::tsb::Direction::kFromRS, "GNSS");
    const auto* degrees = &DegreesFormatter();
    Set(chainmonitoring::Gauge(gnss, "Latitude"), degrees, best->GetPosition().Latitude);
    Set(chainmonitoring::Gauge(gnss, "Longitude"), degrees, best->GetPosition().Longitude);
    Set(chainmonitoring::Gauge(gnss, "Heading"), &HeadingFormatter(), best->GetMeasurement().HeadingSpeed.Heading);
    Set(chainmonitoring::Timestamp(gnss, "TimeOfMeasurement"), nullptr, best->GetTimeOfMeasurement());
    Set(chainmonitoring::String(gnss, "Antenna"), degrees, model::gnss::String(best->GetAntenna()));
    Set(chainmonitoring::String(gnss, "Type"), degrees, String(best->GetPosition().Type));
    // ValidatePosition returns an error that tests true when the position is not reliable, hence
    // kWarn in the first branch.
    Set(chainmonitoring::State(gnss, "Reliable"), degrees,
        best->ValidatePosition() ? chainmonitoring::StateValue::kWarn : chainmonitoring::StateValue::kOK);

    const auto now = clock.Now();
    // A fix may lie behind or ahead of the clock, and both count alike: 7500 ms ahead gives 7500.
    // The cast to seconds for the message cuts off the fraction, so 6999 ms reads as 6s.
    const auto difference = std::chrono::abs(
        std::chrono::duration_cast<std::chrono::milliseconds>(best->GetTimeOfMeasurement() - now));
    Set(chainmonitoring::Timestamp("DURE_VM", "Current_DateTime"), nullptr, now);
    Set(chainmonitoring::Gauge("DURE_VM", "DiffTimeMS_GNSS_DURE"), nullptr, static_cast<double>(difference.count()));
    if (difference > kTimeDifferenceThreshold) {
      repeats.Log(log, structlog::Level::kWarning, "GNSS time difference " + model::gnss::String(best->GetAntenna()),
                  fmt::format("Time difference between GNSS measurement and DURE VM exceeds threshold. Diff: {}s",
                              std::chrono::duration_cast<std::chrono::seconds>(difference).count()));
    }
  });
}

}  // namespace nav::streams::gnss
