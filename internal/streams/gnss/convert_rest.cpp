#include "internal/streams/gnss/convert_rest.h"

#include "internal/model/gnss/nmea/fix_type.h"
#include "pkg/datetimeutil/zulu_time.h"

namespace nav::streams::gnss {

it::gnss::Message ToITMessage(const model::gnss::Measurement& m, const std::string& rsu, core::TimePoint now) {
  it::gnss::Message message;
  message.Header = {rsu, now};
  it::gnss::GNSSValues& v = message.Values;
  v.DilutionOfPrecision = {m.Quality.HDOP, m.Quality.VDOP, m.Quality.PDOP};
  v.Heading = {m.HeadingSpeed.Heading, m.TimeOfMeasurement};
  v.SpeedOverGround = {m.HeadingSpeed.Speed, m.TimeOfMeasurement};
  v.Position = {datetimeutil::ZuluTimeString(m.TimeOfMeasurement),
                m.Quality.NumSatellites,
                model::gnss::nmea::String(m.Quality.FixType),
                m.Position.Latitude,
                m.Position.Longitude,
                m.Position.Elevation};
  v.MeasurementMetaData = {model::gnss::String(m.Antenna)};
  return message;
}

sender::Payloads convertREST(const std::string&, const State& state, const std::string& rsu, const core::Clock& clock) {
  sender::Payloads payloads;
  for (const AntennaState& antenna_state : state.GetAntennaStates()) {
    payloads.emplace_back(
        ToITMessage(antenna_state.GetMeasurement(), rsu, clock.Now()));
  }
  return payloads;
}

}  // namespace nav::streams::gnss
