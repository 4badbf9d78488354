// The DIO2 state-determinations message: what a DIO2 device PUTs or POSTs to
// "/v1/statedetermination", and how its body is read.
//
// Decode reads the body the way the device's messages have always been read: only the first JSON
// value counts, keys are matched without regard to letter case (an exact match wins), unknown keys
// are ignored, absent keys and null leave empty values, and a JSON type that does not fit a field
// (a number where a text is expected) or a time that does not parse fails the whole body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/model/doorslocked/door_side.h"
#include "libs/core/result.h"
#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::hal::dio2 {

struct DIO2MessageHeader {
  datetimeutil::RFC3339Time MessageCreation;  // "messageCreation"
  std::string MessageType;                    // "messageType": "StateDeterminations"
  std::string RollingStockNumber;             // "rollingStockNumber"
  int64_t SequenceNumber = 0;                 // "sequenceNumber"

  friend bool operator==(const DIO2MessageHeader&, const DIO2MessageHeader&) = default;
};

// One input as the device reports it.
struct State {
  std::string Name;                     // "name": "DIO0", "DIO1" or "DIO2"
  std::string Source;                   // "source"
  datetimeutil::RFC3339Time StateTime;  // "stateTime": the time of measurement
  std::string Validity;                 // "validity": "1" valid, "0" not
  std::string Value;                    // "value": "1" or "0"

  friend bool operator==(const State&, const State&) = default;
};

struct StateDeterminationsMessage {
  DIO2MessageHeader Header;  // "header"
  std::vector<State> Body;   // "StateDeterminations"
};

// The kind of measurement an input gives, from its name (exact, case-sensitive).
enum StateType : int {
  StateTypeUnknown = 0,
  StateTypeDoorsLocked = 1,  // "DIO0", "DIO1"
  StateTypeNearstop = 2,     // "DIO2"
};
StateType GetType(const State& state);
// DoorSide1 for "DIO0", DoorSide2 for "DIO1", DoorSideUnknown otherwise.
model::doorslocked::DoorSide GetDoorSide(const State& state);

// The message of `body`, or why it cannot be read.
core::Result<StateDeterminationsMessage> Decode(std::string_view body);

// The message's check against the RSU number `rsu`, first failing rule wins: "header cannot be
// empty", "incorrect message type %s in header", "message rolling stock number %s is not equal to
// expected %s", "body cannot contain zero elements". The HTTP intake does not apply it.
core::Error Validate(const StateDeterminationsMessage& message, const std::string& rsu);

// JSON forms for log dumps, with the message's own keys.
void to_json(nlohmann::json& j, const DIO2MessageHeader& header);
void to_json(nlohmann::json& j, const State& state);
void to_json(nlohmann::json& j, const StateDeterminationsMessage& message);

}  // namespace nav::hal::dio2
