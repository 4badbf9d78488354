// Builds the AMQP message of one publication: addressing properties, header and a JSON body whose
// content type names what it holds.
#pragma once

#include <nlohmann/json.hpp>
#include <proton/value.hpp>

#include <chrono>
#include <concepts>
#include <optional>
#include <string>

#include "libs/core/clock.h"
#include "libs/core/duration.h"
#include "libs/core/result.h"
#include "libs/qvamqp/message.h"

namespace qvamqp {

// "no message properties set"
extern const core::Error ErrNoProperties;
// "missing required property Subject"
extern const core::Error ErrMissingSubject;
// "missing payload"
extern const core::Error ErrMissingPayload;
// Wrapped when a payload cannot be encoded; Build then fails with it.
extern const core::Error ErrPayloadEncoding;

class MessageBuilder {
 public:
  // `clock` gives the creation time when none is set.
  explicit MessageBuilder(const core::Clock& clock = core::SystemClock());

  // The properties to, subject and creation-time.
  MessageBuilder& WithTo(const std::string& address);
  MessageBuilder& WithSubject(const std::string& subject);
  MessageBuilder& WithCreationTimestamp(core::TimePoint time);
  // The header priority and time to live (milliseconds on the wire).
  MessageBuilder& WithPriority(uint8_t priority);
  MessageBuilder& WithTTL(core::Duration ttl);

  // A text already encoded by the caller (a protobuf message's JSON, say) as one AMQP string
  // value, with the content type that names its form.
  MessageBuilder& WithBody(std::string text, std::string content_type);
  // A JSON record: its text as one AMQP string value, content type "application/json".
  MessageBuilder& WithPayload(const nlohmann::json& record);
  // Any AMQP value: a list or array becomes the body as it is, anything else a list holding it;
  // no content type. (Exactly proton::value, so that other payloads never convert to it.)
  template <typename T>
    requires std::same_as<T, proton::value>
  MessageBuilder& WithPayload(const T& value) {
    return WithValue(value);
  }

  // The message, or (in this order) ErrNoProperties, ErrMissingSubject, ErrMissingPayload or the
  // payload's encoding error. Without a creation time the current time is set. The builder starts
  // over with an empty message afterwards.
  core::Result<Message> Build();

 private:
  MessageBuilder& WithValue(const proton::value& value);

  const core::Clock* clock_;
  Message message_;
  bool has_properties_ = false;
  bool has_creation_time_ = false;
  bool has_payload_ = false;
  core::Error payload_error_;
};

// A builder holding a new, empty message.
inline MessageBuilder NewMessageBuilder() { return MessageBuilder(); }

}  // namespace qvamqp
