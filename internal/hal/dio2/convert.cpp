#include "internal/hal/dio2/convert.h"

#include <charconv>
#include <optional>
#include <string>

namespace nav::hal::dio2 {
namespace {

// 0 or 1 as false or true; nothing for any other integer or for text that is not one.
// A sign is allowed, as decimal integers are read everywhere else ("+1", "-0").
std::optional<bool> ParseBit(const std::string& text) {
  const char* begin = text.data();
  const char* const last = text.data() + text.size();
  if (begin != last && *begin == '+' && begin + 1 != last && begin[1] != '-') ++begin;
  long long number = 0;
  const auto [end, ec] = std::from_chars(begin, last, number);
  if (ec != std::errc() || end != last || (number != 0 && number != 1)) return std::nullopt;
  return number == 1;
}

}  // namespace

core::Result<ConvertedState> Convert(const State& state) {
  const std::optional<bool> value = ParseBit(state.Value);
  const bool validity = ParseBit(state.Validity).value_or(false);
  switch (GetType(state)) {
    case StateTypeDoorsLocked: {
      model::doorslocked::Measurement m;
      m.TimeOfMeasurement = state.StateTime;
      m.DoorSide = GetDoorSide(state);
      // A released door (1) is not locked.
      m.IsLocked = {value.has_value(), value.has_value() && !*value};
      m.Validity = validity;
      m.Source = state.Source;
      return ConvertedState(m);
    }
    case StateTypeNearstop: {
      model::nearstop::Measurement m;
      m.TimeOfMeasurement = state.StateTime;
      m.Stopped = {value.has_value(), value.value_or(false)};
      m.Validity = validity;
      m.Source = state.Source;
      return ConvertedState(m);
    }
    case StateTypeUnknown:
      break;
  }
  return core::Errorf("{} is not a valid state", state.Name);
}

Converted ConvertBody(const std::vector<State>& states) {
  Converted converted;
  std::vector<core::Error> failures;
  for (const State& state : states) {
    auto result = Convert(state);
    if (!result.ok()) {
      failures.push_back(result.error());
      continue;
    }
    if (auto* door = std::get_if<model::doorslocked::Measurement>(&*result)) {
      converted.doorslocked.push_back(*door);
    } else {
      converted.nearstop.push_back(std::get<model::nearstop::Measurement>(*result));
    }
  }
  converted.err = core::Join(std::move(failures));
  return converted;
}

}  // namespace nav::hal::dio2
