#include "internal/model/gnss/measurement.h"

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::model::gnss {

void to_json(nlohmann::json& j, const Position& p) {
  j = {{"Latitude", p.Latitude}, {"Longitude", p.Longitude}, {"Elevation", p.Elevation}};
}

void from_json(const nlohmann::json& j, Position& p) {
  j.at("Latitude").get_to(p.Latitude);
  j.at("Longitude").get_to(p.Longitude);
  j.at("Elevation").get_to(p.Elevation);
}

void to_json(nlohmann::json& j, const HeadingSpeed& h) { j = {{"Heading", h.Heading}, {"Speed", h.Speed}}; }

void from_json(const nlohmann::json& j, HeadingSpeed& h) {
  j.at("Heading").get_to(h.Heading);
  j.at("Speed").get_to(h.Speed);
}

void to_json(nlohmann::json& j, const Quality& q) {
  j = {{"PDOP", q.PDOP},
       {"HDOP", q.HDOP},
       {"VDOP", q.VDOP},
       {"NumSatellites", q.NumSatellites},
       {"FixType", q.FixType},
       {"FixQuality", q.FixQuality}};
}

void from_json(const nlohmann::json& j, Quality& q) {
  j.at("PDOP").get_to(q.PDOP);
  j.at("HDOP").get_to(q.HDOP);
  j.at("VDOP").get_to(q.VDOP);
  j.at("NumSatellites").get_to(q.NumSatellites);
  j.at("FixType").get_to(q.FixType);
  j.at("FixQuality").get_to(q.FixQuality);
}

void to_json(nlohmann::json& j, const Measurement& m) {
  j = nlohmann::json::object();
  j["TimeOfMeasurement"] = datetimeutil::RFC3339Time(m.TimeOfMeasurement);
  j["Antenna"] = m.Antenna;
  j["Position"] = m.Position;
  j["HeadingSpeed"] = m.HeadingSpeed;
  j["Quality"] = m.Quality;
}

void from_json(const nlohmann::json& j, Measurement& m) {
  m.TimeOfMeasurement = j.at("TimeOfMeasurement").get<datetimeutil::RFC3339Time>();
  j.at("Antenna").get_to(m.Antenna);
  j.at("Position").get_to(m.Position);
  j.at("HeadingSpeed").get_to(m.HeadingSpeed);
  j.at("Quality").get_to(m.Quality);
}

}  // namespace nav::model::gnss
