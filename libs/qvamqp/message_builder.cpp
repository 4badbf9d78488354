#include "libs/qvamqp/message_builder.h"

#include <proton/codec/vector.hpp>
#include <proton/duration.hpp>
#include <proton/timestamp.hpp>

#include <exception>
#include <utility>
#include <vector>

namespace qvamqp {

const core::Error ErrNoProperties = core::New("no message properties set");
const core::Error ErrMissingSubject = core::New("missing required property Subject");
const core::Error ErrMissingPayload = core::New("missing payload");
const core::Error ErrPayloadEncoding = core::New("cannot encode payload");

namespace {

int64_t Milliseconds(core::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

MessageBuilder::MessageBuilder(const core::Clock& clock) : clock_(&clock) {}

MessageBuilder& MessageBuilder::WithTo(const std::string& address) {
  message_.to(address);
  has_properties_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithSubject(const std::string& subject) {
  message_.subject(subject);
  has_properties_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithCreationTimestamp(core::TimePoint time) {
  message_.creation_time(proton::timestamp(Milliseconds(time)));
  has_properties_ = true;
  has_creation_time_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithPriority(uint8_t priority) {
  message_.priority(priority);
  return *this;
}

MessageBuilder& MessageBuilder::WithTTL(core::Duration ttl) {
  message_.ttl(proton::duration(std::chrono::duration_cast<std::chrono::milliseconds>(ttl).count()));
  return *this;
}

MessageBuilder& MessageBuilder::WithBody(std::string text, std::string content_type) {
  message_.body(std::move(text));
  message_.content_type(std::move(content_type));
  has_properties_ = true;
  has_payload_ = true;
  payload_error_ = {};
  return *this;
}

MessageBuilder& MessageBuilder::WithPayload(const nlohmann::json& record) {
  std::string text;
  try {
    text = record.dump();
  } catch (const std::exception& e) {
    payload_error_ = core::Errorf("{}: {}", ErrPayloadEncoding, e.what());
    return *this;
  }
  message_.body(text);
  message_.content_type("application/json");
  has_properties_ = true;
  has_payload_ = true;
  payload_error_ = {};
  return *this;
}

MessageBuilder& MessageBuilder::WithValue(const proton::value& value) {
  if (value.type() == proton::LIST || value.type() == proton::ARRAY) {
    message_.body(value);
  } else {
    message_.body(std::vector<proton::value>{value});
  }
  has_payload_ = true;
  payload_error_ = {};
  return *this;
}

core::Result<Message> MessageBuilder::Build() {
  MessageBuilder built = std::move(*this);
  *this = MessageBuilder(*built.clock_);
  if (!built.has_properties_) return ErrNoProperties;
  if (built.message_.subject().empty()) return ErrMissingSubject;
  if (!built.has_creation_time_) built.message_.creation_time(proton::timestamp(Milliseconds(built.clock_->Now())));
  if (built.payload_error_) return built.payload_error_;
  if (!built.has_payload_) return ErrMissingPayload;
  return std::move(built.message_);
}

}  // namespace qvamqp
