/*
 * Works out the train's state from the elapsed time alone, with no memory between calls, by
 * finding the place within a repeating cycle.
 */
#include "tools/ccu-simulator/motion.h"

#include <cmath>

namespace nav::tools::ccu_simulator {

Motion Journey::At(double seconds) const {
  const double v = cruise_kmh_ / 3.6;
  Motion m;
  if (stops_.run_s <= 0 || v <= 0 || stops_.accel_ms2 <= 0) {
    m.distance_m = v * seconds;
    m.speed_kmh = cruise_kmh_;
    return m;
  }
  // One cycle: cruise, brake, dwell, accelerate. Braking and accelerating together cover the
  // distance of one braking time at cruise speed.
  const double brake_s = v / stops_.accel_ms2;
  // At 63 km/h (17.5 m/s), 0.7 m/s2, 60 s of running and 30 s of dwell, braking takes 25 s, so a
  // cycle lasts 140 s and covers 17.5 * 85 = 1487.5 m.
  const double cycle_s = stops_.run_s + 2 * brake_s + stops_.dwell_s;
  const double cycle_m = v * (stops_.run_s + brake_s);
  const double n = std::floor(seconds / cycle_s);
  double u = seconds - n * cycle_s;
  const int stop = static_cast<int>(n);
  m.distance_m = n * cycle_m;
  m.stop = stop - 1;
  double speed = v;
  bool around_stop = true;
  // Each else-if first takes the finished phase off u, so u counts from the start of the current
  // phase; the tests must stay in this order.
  if (u < stops_.run_s) {
    around_stop = false;
    m.distance_m += v * u;
  } else if ((u -= stops_.run_s) < brake_s) {
    speed = v - stops_.accel_ms2 * u;
    m.distance_m += v * stops_.run_s + v * u - stops_.accel_ms2 * u * u / 2;
  } else if ((u -= brake_s) < stops_.dwell_s) {
    speed = 0;
    m.distance_m += v * stops_.run_s + v * brake_s / 2;
    m.stop = stop;
    // A 30 s dwell has the doors released from 2 s to 27 s; one of 5 s or less never releases
    // them.
    if (u >= kDoorsReleaseAfterS && u < stops_.dwell_s - kDoorsLockBeforeS) {
      m.doors_left_released = stop % 3 != 1;
      m.doors_right_released = stop % 3 != 0;
    }
  } else {
    u -= stops_.dwell_s;
    speed = stops_.accel_ms2 * u;
    m.distance_m += v * stops_.run_s + v * brake_s / 2 + stops_.accel_ms2 * u * u / 2;
    m.stop = stop;
  }
  m.speed_kmh = speed * 3.6;
  m.near_stop = around_stop && m.speed_kmh < kNearStopBelowKmh;
  return m;
}

}  // namespace nav::tools::ccu_simulator
