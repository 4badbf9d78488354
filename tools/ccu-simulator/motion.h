// The simulated train's motion along its track: cruising at a constant speed, or, with stops,
// running for a while, braking to a stop, standing at the platform with the doors of one side (or
// both) released, closing them and departing again. Both the CCU simulator (positions, speed) and
// whatever stands in for the train's other devices (door and near-stop inputs, speed source) read
// the train from here, so they agree.
#pragma once

namespace nav::tools::ccu_simulator {

struct Stops {
  double run_s = 0;      // time at cruise speed between stops; 0: the train never stops
  double dwell_s = 30;   // time standing at each stop
  double accel_ms2 = 0.7;  // braking and acceleration
};

// Seconds at a stop before the doors are released, and before departure when they are locked.
inline constexpr double kDoorsReleaseAfterS = 2;
inline constexpr double kDoorsLockBeforeS = 3;
// Near a stop: braking for it, standing at it, or leaving it, below this speed.
inline constexpr double kNearStopBelowKmh = 30;

struct Motion {
  double distance_m = 0;  // along the track from the start
  double speed_kmh = 0;
  bool near_stop = false;
  bool doors_left_released = false;
  bool doors_right_released = false;
  int stop = -1;  // the latest stop reached (counting from 0), -1 before the first

  friend bool operator==(const Motion&, const Motion&) = default;
};

class Journey {
 public:
  Journey(double cruise_kmh, Stops stops) : cruise_kmh_(cruise_kmh), stops_(stops) {}

  // Where and how the train is `seconds` after the start. The doors are released at stop n on the
  // left for n % 3 == 0, on the right for 1 and on both sides for 2.
  Motion At(double seconds) const;

 private:
  double cruise_kmh_;
  Stops stops_;
};

}  // namespace nav::tools::ccu_simulator
