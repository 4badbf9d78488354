// ccu-simulator: the CCU's NMEA servers for benches and tests without a train (see kUsage).
#include <signal.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/masterdata/writer.h"
#include "tools/ccu-simulator/geometry.h"
#include "tools/ccu-simulator/options.h"
#include "tools/ccu-simulator/sentences.h"
#include "tools/ccu-simulator/server.h"
#include "tools/ccu-simulator/speed_state.h"

namespace nav::tools::ccu_simulator {
namespace {

using Clock = std::chrono::system_clock;

// One simulated receiver. The item, 1 or 2, gives the server its GNSS name, chooses between the
// two port options and goes into the masterdata mount. The server stays null until Run has it
// listening.
struct Antenna {
  int item;
  Offset offset;
  std::unique_ptr<AntennaServer> server;
};

// Gives back 1 so that Run can print and leave in a single return; main keeps 2 for a command line
// it cannot parse.
int Fail(const std::string& message) {
  std::cerr << "ccu-simulator: " << message << '\n';
  return 1;
}

// Waits until `due` on the monotonic clock; false when SIGINT or SIGTERM arrived first.
bool WaitUntil(std::chrono::steady_clock::time_point due, const sigset_t& signals) {
  // The time left is worked out afresh on each turn, so a wait cut short by another signal goes on
  // to the same deadline. A deadline already passed gives a zero timeout, which still polls once
  // for a pending signal, so a loop running late can be stopped.
  for (;;) {
    const auto left = std::max(due - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (sigtimedwait(&signals, nullptr, &timeout) > 0) return false;
    if (errno == EAGAIN) return true;
  }
}

// UTC with milliseconds, as 2024-11-12T09:05:02.340Z. Flooring to the millisecond and then to the
// day leaves a remainder from zero to just under 24 hours.
std::string TimeText(Clock::time_point t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

// Leaves out speed and distance, which differ from fix to fix while the train brakes or departs
// and would put a line in the events for each.
bool DoorsOrStopChanged(const Motion& a, const Motion& b) {
  return a.near_stop != b.near_stop || a.doors_left_released != b.doors_left_released ||
         a.doors_right_released != b.doors_right_released;
}

std::string EventLine(const std::string& time, const Motion& m) {
  return fmt::format(R"({{"time":"{}","doorsLeftReleased":{},"doorsRightReleased":{},"nearStop":{},"speed":{:.1f}}})",
                     time, m.doors_left_released, m.doors_right_released, m.near_stop, m.speed_kmh);
}

// Gives the exit code: 0 once the count is reached or a signal arrives, 1 on a failure. Leaving it
// destroys the antennas, which closes their connections and joins their threads.
int Run(const Options& o) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts: only sigtimedwait sees them

  std::vector<std::vector<std::string>> replay;
  if (!o.replay.empty()) {
    std::ifstream in(o.replay, std::ios::binary);
    if (!in) return Fail("cannot read " + o.replay);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto groups = GroupFixes(log);
    if (!groups.ok()) return Fail(o.replay + ": " + groups.error().Text());
    replay = std::move(*groups);
  }

  std::vector<Antenna> antennas;
  if (o.gnss1) antennas.push_back({1, o.offset1, nullptr});
  if (o.gnss2) antennas.push_back({2, o.offset2, nullptr});

  if (!o.masterdata.empty()) {
    std::vector<masterdata::AntennaMount> mounts;
    for (const Antenna& a : antennas) mounts.push_back({a.item, 1.0f, 2.0f, a.offset.x, a.offset.y});
    auto path = masterdata::WriteRSIFile(o.masterdata, masterdata::GPSRecords(o.rsu, mounts),
                                         std::chrono::floor<std::chrono::days>(Clock::now()));
    if (!path.ok()) return Fail(path.error().Text());
    std::cerr << "ccu-simulator: wrote masterdata file " << *path << '\n';
  }

  std::ofstream truth_file;
  // A replay writes no truth lines, so a file named along with it is left as it was rather than
  // emptied.
  if (o.truth != "-" && replay.empty()) {
    truth_file.open(o.truth, std::ios::trunc);
    if (!truth_file) return Fail("cannot write " + o.truth);
  }
  std::ostream& truth = truth_file.is_open() ? truth_file : std::cout;

  for (Antenna& a : antennas) {
    const std::string name = fmt::format("GNSS{}", a.item);
    auto server = AntennaServer::Listen(name, o.listen, a.item == 1 ? o.port1 : o.port2, o.faults);
    if (!server.ok()) return Fail(server.error().Text());
    a.server = std::move(*server);
    std::cerr << fmt::format("ccu-simulator: {} listening on {}:{}\n", name, o.listen, a.server->Port());
  }

  std::ofstream events;
  if (!o.train_events.empty()) {
    events.open(o.train_events, std::ios::app);
    if (!events) return Fail("cannot write " + o.train_events);
  }
  const Journey journey(o.track.speed_kmh, o.stops);
  std::optional<Motion> reported;  // the doors and near-stop state last written to the events

  const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 / o.rate_hz));
  auto start = std::chrono::floor<std::chrono::milliseconds>(o.start.value_or(Clock::now()));
  const auto steady_start = std::chrono::steady_clock::now();
  for (long long k = 0; !o.count || k < *o.count; ++k) {
    // Each deadline is counted from the one steady start, so delays do not add up: at 10 Hz, fix
    // 50 is due 5 s after the start however late fix 49 went. Fixes that fell behind go out
    // without a pause until the schedule is met.
    if (!WaitUntil(steady_start + k * period, signals)) break;
    // A receiver tells satellite time. When the wall clock is stepped (a virtual machine resumed
    // after a pause, say), the fixes follow it, as a receiver's would, keeping their spacing.
    if (!o.start && std::chrono::abs(Clock::now() - (start + k * period)) > std::chrono::seconds(1)) {
      // Only the printed time moves. The deadlines and the train's position rest on k * period, so
      // a step of the wall clock neither bunches the fixes nor makes the train jump.
      start = std::chrono::floor<std::chrono::milliseconds>(Clock::now() - k * period);
    }
    if (!replay.empty()) {
      // The sentences keep the times of the log. With 3 groups, k = 4 sends the second one (index
      // 1).
      for (Antenna& a : antennas) a.server->Broadcast(replay[static_cast<size_t>(k) % replay.size()]);
      continue;
    }
    // The receivers print hundredths of a second; the truth carries the same instant.
    const auto time = std::chrono::floor<std::chrono::duration<long long, std::centi>>(start + k * period);
    const Motion motion = journey.At(std::chrono::duration<double>(k * period).count());
    const Track::Pose pose = o.track.AtDistance(motion.distance_m);
    const double heading = PrintedHeading(pose.heading);
    for (Antenna& a : antennas) {
      const LatLon position = AntennaFromCentre(a.offset, pose.centre, heading);
      a.server->Broadcast(FixSentences({time, position, heading, motion.speed_kmh}));
    }
    // Nothing is reported yet at the first fix, so the initial state is always written. std::endl
    // flushes, letting a reader follow the file as it grows.
    if (events.is_open() && (!reported || DoorsOrStopChanged(*reported, motion))) {
      events << EventLine(TimeText(time), motion) << std::endl;
      reported = motion;
    }
    if (!o.speed_state.empty()) {
      if (core::Error err = WriteSpeedState(o.speed_state, o.track.speed_kmh)) return Fail(err.Text());
    }
    // Taken from the wall clock after the broadcasts, so it stays real time even when --start sets
    // the fix times.
    const auto sent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
    truth << fmt::format(
                 R"({{"time":"{}","latitude":{:.10f},"longitude":{:.10f},"heading":{:.2f},"speed":{},)"
                 R"("doorsLeftReleased":{},"doorsRightReleased":{},"nearStop":{},"sent":{}}})",
                 TimeText(time), pose.centre.lat, pose.centre.lon, heading, motion.speed_kmh,
                 motion.doors_left_released, motion.doors_right_released, motion.near_stop, sent.count())
          << std::endl;
  }
  return 0;
}

}  // namespace
}  // namespace nav::tools::ccu_simulator

// Help is looked at only after the whole command line has parsed, so a wrong option next to --help
// still ends with 2.
int main(int argc, char** argv) {
  using namespace nav::tools::ccu_simulator;
  auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok()) {
    std::cerr << "ccu-simulator: " << options.error().Text() << "\n\n" << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  return Run(*options);
}
