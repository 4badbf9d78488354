#include "internal/status/gnss_section.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "internal/model/gnss/antenna.h"
#include "internal/model/gnss/nmea/fix_type.h"
#include "internal/status/json_values.h"
#include "internal/streams/gnss/position.h"
#include "internal/streams/gnss/validation/validation.h"

namespace nav::status {
namespace {

namespace validation = streams::gnss::validation;

nlohmann::ordered_json Codes(const validation::ValidationResult& result) {
  nlohmann::ordered_json codes = nlohmann::ordered_json::array();
  for (const std::string& code : result.Errors) codes.push_back({{"code", code}, {"text", CodeInWords(code)}});
  return codes;
}

nlohmann::ordered_json AntennaJSON(const streams::gnss::AntennaState& state, bool preferred, core::TimePoint now) {
  const auto& m = state.GetMeasurement();
  return {
      {"antenna", model::gnss::String(state.GetAntenna())},
      {"preferred", preferred},
      {"time_of_measurement", TimeJSON(m.TimeOfMeasurement)},
      {"age_s", AgeJSON(m.TimeOfMeasurement, now)},
      {"latitude", NumberJSON(m.Position.Latitude)},
      {"longitude", NumberJSON(m.Position.Longitude)},
      {"heading_deg", NumberJSON(m.HeadingSpeed.Heading)},
      {"speed_kmh", NumberJSON(m.HeadingSpeed.Speed)},
      {"satellites", m.Quality.NumSatellites},
      {"hdop", NumberJSON(m.Quality.HDOP)},
      {"fix_type", model::gnss::nmea::String(m.Quality.FixType)},
      {"fix_quality", static_cast<int>(m.Quality.FixQuality)},
      {"position_reliable", state.GetPositionValidationResult().IsValid()},
      {"position_codes", Codes(state.GetPositionValidationResult())},
      {"heading_reliable", state.GetHeadingValidationResult().IsValid()},
      {"heading_codes", Codes(state.GetHeadingValidationResult())},
  };
}

}  // namespace

std::string CodeInWords(std::string_view code) {
  static const std::pair<std::string_view, std::string_view> kWords[] = {
      {validation::kCodeNoFix, "no fix"},
      {validation::kCodeLowSatellites, "fewer than 3 satellites"},
      {validation::kCodeNoFixQuality, "no fix quality"},
      {validation::kCodeHighHDOP, "horizontal dilution of precision above 3"},
      {validation::kCodeNoPosition, "no position (latitude and longitude 0)"},
      {validation::kCodeLatitudeOutOfRange, "latitude out of range"},
      {validation::kCodeLongitudeOutOfRange, "longitude out of range"},
      {validation::kCodeTooOld, "measurement older than 30 s"},
      {validation::kCodeStoppedGNSSSpeed, "standing still by GNSS speed: heading not trusted"},
      {validation::kCodeStoppedNearStop, "stopped near a stop: heading not trusted"},
      {validation::kCodeAngularAccelerationExceeded, "heading turned faster than 3 degrees per second"},
  };
  for (const auto& [known, words] : kWords) {
    if (known == code) return std::string(words);
  }
  return std::string(code);
}

LocalMetres ToLocalMetres(double origin_latitude, double origin_longitude, double latitude, double longitude) {
  constexpr double kMetresPerRadian = streams::gnss::kRadiusOfEarth / 1000.0;
  constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
  double dlon = longitude - origin_longitude;
  if (dlon > 180) dlon -= 360;  // a track across the antimeridian stays in one piece
  if (dlon < -180) dlon += 360;
  const double mid_latitude = (origin_latitude + latitude) / 2 * kRadiansPerDegree;
  return {dlon * kRadiansPerDegree * std::cos(mid_latitude) * kMetresPerRadian,
          (latitude - origin_latitude) * kRadiansPerDegree * kMetresPerRadian};
}

nlohmann::ordered_json GNSSSection(const TrackRecorder& track, core::TimePoint now) {
  const streams::gnss::StateSnapshot snapshot = track.State().Snapshot();
  const auto points = track.Points();

  nlohmann::ordered_json antennas = nlohmann::ordered_json::array();
  for (const auto& [antenna, state] : snapshot.AntennaStates) {
    antennas.push_back(AntennaJSON(state, antenna == snapshot.PreferredAntenna, now));
  }

  nlohmann::ordered_json centre = nullptr;
  std::optional<std::pair<double, double>> origin;
  const streams::gnss::AntennaState* best = snapshot.BestAntennaState(true);
  if (best && best->GetPosition().Type == streams::gnss::PositionTypeCenter) {
    const auto& p = best->GetPosition();
    centre = {{"latitude", NumberJSON(p.Latitude)},
              {"longitude", NumberJSON(p.Longitude)},
              {"time_of_measurement", TimeJSON(best->GetTimeOfMeasurement())},
              {"age_s", AgeJSON(best->GetTimeOfMeasurement(), now)}};
    origin = {p.Latitude, p.Longitude};
  }
  // Before the centre is known the map centres on the preferred antenna, then on any.
  const streams::gnss::AntennaState* heading_from = best ? best : snapshot.BestAntennaState(false);
  if (!origin && heading_from) {
    const auto& m = heading_from->GetMeasurement();
    origin = {m.Position.Latitude, m.Position.Longitude};
  }

  nlohmann::ordered_json series = nlohmann::ordered_json::array();
  if (origin && std::isfinite(origin->first) && std::isfinite(origin->second)) {
    for (const auto& [name, list] : points) {
      nlohmann::ordered_json xy = nlohmann::ordered_json::array();
      for (const TrackPoint& point : list) {
        if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude)) continue;
        const LocalMetres local = ToLocalMetres(origin->first, origin->second, point.latitude, point.longitude);
        xy.push_back({std::round(local.east * 100) / 100, std::round(local.north * 100) / 100});
      }
      series.push_back({{"name", name}, {"points", std::move(xy)}});
    }
  }

  nlohmann::ordered_json heading = nullptr;
  if (heading_from) {
    heading = {{"antenna", model::gnss::String(heading_from->GetAntenna())},
               {"heading_deg", NumberJSON(heading_from->GetMeasurement().HeadingSpeed.Heading)},
               {"reliable", heading_from->GetHeadingValidationResult().IsValid()}};
  }

  nlohmann::ordered_json best_reliable = nullptr;
  if (snapshot.BestReliableAntenna) best_reliable = model::gnss::String(*snapshot.BestReliableAntenna);
  return {
      {"running", true},
      {"preferred_antenna", model::gnss::String(snapshot.PreferredAntenna)},
      {"best_reliable_antenna", best_reliable},
      {"antennas", std::move(antennas)},
      {"centre", std::move(centre)},
      {"origin", origin ? nlohmann::ordered_json{{"latitude", NumberJSON(origin->first)},
                                                 {"longitude", NumberJSON(origin->second)}}
                        : nlohmann::ordered_json(nullptr)},
      {"heading", std::move(heading)},
      {"track", {{"window_s", track.Window().count()}, {"series", std::move(series)}}},
  };
}

}  // namespace nav::status
