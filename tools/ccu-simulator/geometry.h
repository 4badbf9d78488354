// Where the simulated train is: the RSU centre moving along a straight or circular track, and the
// antenna positions derived from it so that the service's centre correction gives the centre back.
#pragma once

#include <cstdint>

namespace nav::tools::ccu_simulator {

struct LatLon {
  double lat = 0;  // degrees, north positive
  double lon = 0;  // degrees, east positive
};

// An antenna mounting as the masterdata gives it: millimetres from the RSU centre, x forward along
// the direction of travel and y to the right.
struct Offset {
  int64_t x = 0;
  int64_t y = 0;
};

// The centre as the service computes it from an antenna's position and the heading in degrees.
LatLon CentreFromAntenna(Offset offset, LatLon antenna, double heading);

// The antenna position whose CentreFromAntenna is `centre` (exactly up to rounding).
LatLon AntennaFromCentre(Offset offset, LatLon centre, double heading);

// The centre's motion: constant speed from a start point and heading, on a circle of `radius_m`
// metres (positive turns right, negative left) or straight on when the radius is 0.
struct Track {
  LatLon start;
  double heading = 0;  // degrees at the start
  double speed_kmh = 0;
  double radius_m = 0;

  struct Pose {
    LatLon centre;
    double heading;  // degrees in [0, 360)
  };
  Pose At(double seconds) const;
  // Where the centre is after `metres` along the track.
  Pose AtDistance(double metres) const;
};

}  // namespace nav::tools::ccu_simulator
