// Key-values that a receiver task attaches to its context (topic, RSU number, repeat flag, the
// metered operation and its status) for its log lines and metric labels. One set exists per
// receiver task: every addition through any context derived from the task's context writes into
// that set, replacing the previous value of the key; keys are never removed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "libs/core/context.h"
#include "libs/qvamqp/message.h"
#include "pkg/metrics/prometheus/prometheus.h"

namespace nav::receiver::metadata {

enum class Operation : int { OperationReceive = 0, OperationHandle = 1, OperationAccept = 2 };
using enum Operation;

// "receive", "handle" or "accept".
std::string ToString(Operation operation);

// A metadata value; only text values take part in substitutions.
using Value = std::variant<std::string, bool, int64_t, uint64_t, double, Operation, metrics::prometheus::Status>;

// The text form of a value ("true"/"false", decimal numbers, "receive", "ok"/"nok").
std::string ToString(const Value& value);
// The form of a value as a log field.
nlohmann::json ToJSON(const Value& value);

using Metadata = std::map<std::string, Value>;

// Keys.
inline constexpr char kReceiver[] = "receiver";
inline constexpr char kTopic[] = "topic";
inline constexpr char kRSU[] = "rsu";
inline constexpr char kIsRepeated[] = "isRepeated";
inline constexpr char kOperation[] = "operation";
inline constexpr char kStatus[] = "status";

// A rewrite of one key's text value: all matches of Match are replaced by Replace ("$1" names a
// group). When that changes nothing, EmptyIfEqual gives the empty text and otherwise the key is
// left out of the result.
struct Substitution {
  std::regex Match;
  std::string Replace;
  bool EmptyIfEqual = false;
};
// The substitution per key.
using Substitutions = std::map<std::string, Substitution>;

// "rsu": the RSU number of a to-shore topic; any other topic gives the empty text.
const Substitutions& TopicToRSUSubstitution();
// "topic": a to-shore topic with "{{.RSU}}" in place of its RSU number, for metric labels.
const Substitutions& TopicLabelSubstitution();

// `ctx` with `value` under `key` in its set; a context without a set gets a new one.
core::Context ContextWithMetadata(const core::Context& ctx, const std::string& key, Value value);
// A copy of the context's set; empty without one.
Metadata GetAllContextMetadata(const core::Context& ctx);
std::optional<Value> GetContextMetadata(const core::Context& ctx, const std::string& key);
// Stores "operation" and "status" ("ok" when `ok`).
core::Context ContextWithOperation(const core::Context& ctx, Operation operation, bool ok);

// The metadata of a received message (topic, RSU number of a to-shore topic, repeat flag) written
// into the context's set and added as fields to the context's logger. Never fails.
core::Context Extract(const core::Context& ctx, const qvamqp::Message& message);

// The substituted values of the keys that have a substitution and a text value.
Metadata Substitute(const Metadata& metadata, const Substitutions& substitutions);

// For each key of `destination` also in `source`: takes the source's value, or removes the key when
// the source's value has an empty text form.
void Merge(const Metadata& source, Metadata& destination);

}  // namespace nav::receiver::metadata
