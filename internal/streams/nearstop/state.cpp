#include "internal/streams/nearstop/state.h"

#include <mutex>

namespace nav::streams::nearstop {

struct State::Shared {
  explicit Shared(env::rollingstock::RSUNumber r) : rsu(std::move(r)) {}  // for make_shared
  const env::rollingstock::RSUNumber rsu;
  mutable std::mutex mu;
  StateSnapshot data;  // guarded by mu
};

State::State(env::rollingstock::RSUNumber rsu) : shared_(std::make_shared<Shared>(std::move(rsu))) {}

State::State(env::rollingstock::RSUNumber rsu, const model::nearstop::Measurement& m) : State(std::move(rsu)) {
  shared_->data.Measurement = m;
}

bool State::AddMeasurement(const model::nearstop::Measurement& m) {
  std::lock_guard lock(shared_->mu);
  StateSnapshot& data = shared_->data;
  data.HasSignificantStateChange = data.Measurement.HasSignificantChange(m);
  data.Measurement = m;
  return data.HasSignificantStateChange;
}

StateSnapshot State::Snapshot() const {
  std::lock_guard lock(shared_->mu);
  return shared_->data;
}

const env::rollingstock::RSUNumber& State::RSU() const { return shared_->rsu; }

State State::Detached() const {
  auto shared = std::make_shared<Shared>(shared_->rsu);
  shared->data = Snapshot();
  return State(std::move(shared));
}

std::pair<bool, std::string> State::Filter(const std::string&) const { return {false, ""}; }

std::vector<it::statedetermination::Message> State::ToStateDeterminationMessage(core::TimePoint generated) const {
  const Measurement m = Snapshot().Measurement;
  return {{{RSU().Text, generated}, {{m.Source, m.TimeOfMeasurement, "NearStop", m.StringValue(), m.Validity}}}};
}

model::nearstop::Measurement FromSpeed(double speed, core::TimePoint time) {
  return {time, {true, speed <= stoppedSpeed}, true, "TCMS"};
}

void to_json(nlohmann::json& j, const StateSnapshot& s) {
  j = nlohmann::json{{"Measurement", s.Measurement}, {"HasSignificantStateChange", s.HasSignificantStateChange}};
}

void to_json(nlohmann::json& j, const State& s) { j = s.Snapshot(); }

}  // namespace nav::streams::nearstop
