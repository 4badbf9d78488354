#include "internal/streams/doorslocked/state.h"

#include <mutex>
#include <set>

namespace nav::streams::doorslocked {

struct State::Shared {
  explicit Shared(env::rollingstock::RSUNumber r) : rsu(std::move(r)) {}  // for make_shared
  const env::rollingstock::RSUNumber rsu;
  mutable std::mutex mu;
  StateSnapshot data;  // guarded by mu
};

bool StateSnapshot::IsValid() const {
  if (Sides.size() != 2) return false;
  for (const auto& [side, m] : Sides) {
    if (!m.IsValid()) return false;
  }
  return true;
}

bool hasSignificantChangeMeasurements(const std::map<DoorSide, Measurement>& held,
                                      const std::vector<Measurement>& incoming) {
  if (incoming.size() != held.size()) return true;
  size_t unchanged = 0;
  std::set<DoorSide> sides;
  for (const Measurement& m : incoming) {
    sides.insert(m.DoorSide);
    const auto it = held.find(m.DoorSide);
    if (it != held.end() && !it->second.HasSignificantChange(m)) ++unchanged;
  }
  if (unchanged != held.size()) return true;
  // (Left, Left) against a held left and right side pairs up twice with the left side.
  for (const auto& [side, m] : held) {
    if (!sides.contains(side)) return true;
  }
  return false;
}

State::State(env::rollingstock::RSUNumber rsu) : shared_(std::make_shared<Shared>(std::move(rsu))) {}

bool State::AddMeasurements(const std::vector<Measurement>& list) {
  std::lock_guard lock(shared_->mu);
  StateSnapshot& data = shared_->data;
  data.HasSignificantStateChange = hasSignificantChangeMeasurements(data.Sides, list);
  data.Sides.clear();
  for (const Measurement& m : list) data.Sides.insert_or_assign(m.DoorSide, m);
  return data.HasSignificantStateChange;
}

const env::rollingstock::RSUNumber& State::RSU() const { return shared_->rsu; }

bool State::IsValid() const { return Snapshot().IsValid(); }

StateSnapshot State::Snapshot() const {
  std::lock_guard lock(shared_->mu);
  return shared_->data;
}

State State::Detached() const {
  auto shared = std::make_shared<Shared>(shared_->rsu);
  shared->data = Snapshot();
  return State(std::move(shared));
}

std::pair<bool, std::string> State::Filter(const std::string&) const { return {false, ""}; }

std::vector<it::statedetermination::Message> State::ToStateDeterminationMessage(core::TimePoint generated) const {
  const StateSnapshot data = Snapshot();
  it::statedetermination::Message message{{shared_->rsu.Text, generated}, {}};
  for (DoorSide side : {model::doorslocked::DoorSide1, model::doorslocked::DoorSide2}) {
    const auto it = data.Sides.find(side);
    if (it == data.Sides.end()) continue;
    const Measurement& m = it->second;
    message.Values.push_back({m.Source, m.TimeOfMeasurement, model::doorslocked::String(side), m.StringValue(),
                              m.Validity});
  }
  return {message};
}

void to_json(nlohmann::json& j, const StateSnapshot& s) {
  nlohmann::json sides = nlohmann::json::object();
  for (const auto& [side, m] : s.Sides) sides[model::doorslocked::String(side)] = m;
  j = nlohmann::json{{"Sides", std::move(sides)}, {"HasSignificantStateChange", s.HasSignificantStateChange}};
}

void to_json(nlohmann::json& j, const State& s) { j = s.Snapshot(); }

}  // namespace nav::streams::doorslocked
