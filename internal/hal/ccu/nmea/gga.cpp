/*
 * Fills a GGA record from the fields of the sentence it already carries. Reading goes on after a
 * bad field, and the error is handed back at the end.
 */
#include "internal/hal/ccu/nmea/gga.h"

#include "internal/hal/ccu/nmea/parser.h"
#include "internal/model/gnss/nmea/fix_quality.h"

namespace nav::hal::ccu::nmea {

core::Error readGGA(GGA& m) {
  Parser p(m);
  if (p.Sentence().Type != "GGA") p.SetErr("type", p.Sentence().Type);
  m.Time = p.Time(0, "time");
  m.Latitude = p.LatLong(1, 2, "latitude");
  m.Longitude = p.LatLong(3, 4, "longitude");
  m.FixQuality = p.EnumString(5, "fix quality", model::gnss::nmea::FixQualityTexts());
  // A missing number becomes 0 here and can't be told from a real zero.
  m.NumSatellites = p.NullUint32(6, "number of satellites").value_or(0);
  m.HDOP = p.NullFloat64(7, "hdop").value_or(0);
  m.Altitude = p.NullFloat64(8, "altitude").value_or(0);
  m.Separation = p.NullFloat64(10, "separation").value_or(0);
  m.DGPSAge = p.String(12, "dgps age");
  m.DGPSId = p.String(13, "dgps id");
  return p.Err();
}

}  // namespace nav::hal::ccu::nmea
