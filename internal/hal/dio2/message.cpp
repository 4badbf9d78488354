#include "internal/hal/dio2/message.h"

#include <fmt/format.h>

#include <functional>
#include <sstream>
#include <utility>

#include "libs/core/ascii.h"

namespace nav::hal::dio2 {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order they were written: a later key wins
using FieldDecoder = std::function<core::Error(const Json&)>;
struct Field {
  std::string_view key;
  FieldDecoder decode;
};

core::Error TypeError(const Json& value, std::string_view into) {
  return core::Errorf("cannot decode {} into {}", value.type_name(), into);
}

// The field a key names: the exact match, else the first that matches without regard to case.
const Field* Match(const std::vector<Field>& fields, std::string_view key) {
  const Field* folded = nullptr;
  for (const Field& field : fields) {
    if (field.key == key) return &field;
    if (!folded && core::EqualFold(field.key, key)) folded = &field;
  }
  return folded;
}

core::Error DecodeObject(const Json& j, std::string_view type, const std::vector<Field>& fields) {
  if (j.is_null()) return {};
  if (!j.is_object()) return TypeError(j, type);
  for (const auto& [key, value] : j.items()) {
    if (const Field* field = Match(fields, key)) {
      if (core::Error err = field->decode(value)) return core::Errorf("{}.{}: {}", type, field->key, err);
    }
  }
  return {};
}

FieldDecoder Text(std::string& out) {
  return [&out](const Json& j) -> core::Error {
    if (j.is_null()) return {};
    if (!j.is_string()) return TypeError(j, "string");
    out = j.get<std::string>();
    return {};
  };
}

FieldDecoder Integer(int64_t& out) {
  return [&out](const Json& j) -> core::Error {
    if (j.is_null()) return {};
    if (j.is_number_integer() && (j.is_number_unsigned() ? j.get<uint64_t>() <= INT64_MAX : true)) {
      out = j.get<int64_t>();
      return {};
    }
    return TypeError(j, "int64");
  };
}

FieldDecoder Time(datetimeutil::RFC3339Time& out) {
  return [&out](const Json& j) -> core::Error {
    if (j.is_null()) return {};
    if (!j.is_string()) return TypeError(j, "time");
    auto parsed = datetimeutil::ParseRFC339Time(j.get<std::string>());
    if (!parsed.ok()) return parsed.error();
    out = *parsed;
    return {};
  };
}

core::Error DecodeState(const Json& j, State& state) {
  return DecodeObject(j, "State", {{"name", Text(state.Name)},
                                   {"source", Text(state.Source)},
                                   {"stateTime", Time(state.StateTime)},
                                   {"validity", Text(state.Validity)},
                                   {"value", Text(state.Value)}});
}

FieldDecoder States(std::vector<State>& out) {
  return [&out](const Json& j) -> core::Error {
    if (j.is_null()) {
      out.clear();
      return {};
    }
    if (!j.is_array()) return TypeError(j, "[]State");
    std::vector<State> states(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if (core::Error err = DecodeState(j[i], states[i])) return err;
    }
    out = std::move(states);
    return {};
  };
}

}  // namespace

StateType GetType(const State& state) {
  if (state.Name == "DIO0" || state.Name == "DIO1") return StateTypeDoorsLocked;
  if (state.Name == "DIO2") return StateTypeNearstop;
  return StateTypeUnknown;
}

model::doorslocked::DoorSide GetDoorSide(const State& state) {
  if (state.Name == "DIO0") return model::doorslocked::DoorSide1;
  if (state.Name == "DIO1") return model::doorslocked::DoorSide2;
  return model::doorslocked::DoorSideUnknown;
}

core::Result<StateDeterminationsMessage> Decode(std::string_view body) {
  // A stream read takes the first value and leaves what follows unread.
  Json j;
  try {
    std::istringstream in{std::string(body)};
    in >> j;
  } catch (const nlohmann::json::exception& err) {
    return core::New(err.what());
  }
  StateDeterminationsMessage message;
  DIO2MessageHeader& h = message.Header;
  core::Error err = DecodeObject(
      j, "StateDeterminationsMessage",
      {{"header", [&h](const Json& header) {
          return DecodeObject(header, "DIO2MessageHeader",
                              {{"messageCreation", Time(h.MessageCreation)},
                               {"messageType", Text(h.MessageType)},
                               {"rollingStockNumber", Text(h.RollingStockNumber)},
                               {"sequenceNumber", Integer(h.SequenceNumber)}});
        }},
       {"StateDeterminations", States(message.Body)}});
  if (err) return err;
  return message;
}

core::Error Validate(const StateDeterminationsMessage& message, const std::string& rsu) {
  if (message.Header == DIO2MessageHeader{}) return core::New("header cannot be empty");
  if (message.Header.MessageType != "StateDeterminations") {
    return core::Errorf("incorrect message type {} in header", message.Header.MessageType);
  }
  if (message.Header.RollingStockNumber != rsu) {
    return core::Errorf("message rolling stock number {} is not equal to expected {}",
                        message.Header.RollingStockNumber, rsu);
  }
  if (message.Body.empty()) return core::New("body cannot contain zero elements");
  return {};
}

void to_json(nlohmann::json& j, const DIO2MessageHeader& header) {
  j = nlohmann::json{{"messageCreation", header.MessageCreation.RFC3339String()},
                     {"messageType", header.MessageType},
                     {"rollingStockNumber", header.RollingStockNumber},
                     {"sequenceNumber", header.SequenceNumber}};
}

void to_json(nlohmann::json& j, const State& state) {
  j = nlohmann::json{{"name", state.Name},
                     {"source", state.Source},
                     {"stateTime", state.StateTime.RFC3339String()},
                     {"validity", state.Validity},
                     {"value", state.Value}};
}

void to_json(nlohmann::json& j, const StateDeterminationsMessage& message) {
  j = nlohmann::json{{"header", message.Header}, {"StateDeterminations", message.Body}};
}

}  // namespace nav::hal::dio2
