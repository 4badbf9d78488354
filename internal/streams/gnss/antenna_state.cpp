#include "internal/streams/gnss/antenna_state.h"

#include <limits>
#include <optional>

namespace nav::streams::gnss {

const core::Error ErrPositionNotReliable = core::New("position is not reliable");
const core::Error ErrHeadingNotReliable = core::New("heading is not reliable");

void AntennaState::SetMeasurement(const model::gnss::Measurement& m, const model::nearstop::Measurement* nearstop,
                                  const validation::Validator& validator, const masterdata::AntennaTable& antennas) {
  previous_ = current_;
  current_ = m;
  position_result_ = validator.ValidatePosition(current_);
  heading_result_ = validator.ValidateHeading(current_, previous_, nearstop);

  const model::gnss::Position& at = current_.Position;
  position_ = Position{at.Latitude, at.Longitude, PositionTypeAntenna};
  const core::Result<masterdata::RSIRecord> record = antennas.GetAntenna(current_.Antenna);
  // Only an offset with both coordinates non-zero is applied: the masterdata reads an empty
  // element as 0, so a zero cannot be told from a value that is missing, and consumers take
  // "ANTENNA" to mean that no correction was made.
  if (!record.ok() || ValidatePosition() || ValidateHeading() || record->CoordinateX == 0 ||
      record->CoordinateY == 0) {
    return;
  }
  const std::optional<Position> center = GetCenterPosition(record->CoordinateX, record->CoordinateY, kCenterCab,
                                                           at.Latitude, at.Longitude, current_.HeadingSpeed.Heading);
  if (center) position_ = *center;
}

core::Error AntennaState::ValidatePosition() const {
  if (position_result_.IsValid()) return {};
  return core::Join({ErrPositionNotReliable, position_result_.Error()});
}

core::Error AntennaState::ValidateHeading() const {
  if (heading_result_.IsValid()) return {};
  return core::Join({ErrHeadingNotReliable, heading_result_.Error()});
}

float AntennaState::GetAntennaAccuracy(const masterdata::AntennaTable& antennas) const {
  const core::Result<masterdata::RSIRecord> record = antennas.GetAntenna(current_.Antenna);
  if (!record.ok()) return std::numeric_limits<float>::max();
  return masterdata::GetAntennaAccuracy(*record, current_.HeadingSpeed.Speed);
}

void to_json(nlohmann::json& j, const AntennaState& s) {
  j = nlohmann::json::object();
  j["Current"] = s.current_;
  j["Previous"] = s.previous_;
  j["Position"] = s.position_;
  j["PositionValidationResult"] = s.position_result_;
  j["HeadingValidationResult"] = s.heading_result_;
}

AntennaState NewAntennaState(const model::gnss::Measurement& m, const validation::Validator& validator,
                             const masterdata::AntennaTable& antennas) {
  AntennaState state;
  state.SetMeasurement(m, nullptr, validator, antennas);
  return state;
}

}  // namespace nav::streams::gnss
