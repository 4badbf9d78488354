// The AMQP messages of the near-stop state.
#include <fmt/format.h>

#include "internal/streams/nearstop/state.h"
#include "navigation/train/onrsu/nearstop.pb.h"
#include "navigation/train/toshore/nearstopfull.pb.h"
#include "pkg/amqp/destination.h"
#include "pkg/proto_helper/timestamp.h"

namespace nav::streams::nearstop {
namespace {

// The field rendering of a state after "Not a valid measurement: ".
std::string Render(const StateSnapshot& data) { return nlohmann::json(data).dump(); }

// The fields both messages fill alike; `error` is the reason the value is not given, or empty.
template <typename Message>
void Fill(const Measurement& m, const std::string& error, Message& message) {
  *message.mutable_common()->mutable_timeofmeasurement() = proto_helper::ToTimestamp(m.TimeOfMeasurement);
  if (error.empty()) {
    message.set_stopped(m.Stopped.Value ? qel::common::TRUE : qel::common::FALSE);
  } else {
    message.set_stopped(qel::common::UNSPECIFIED);
    message.mutable_common()->set_errorreason(error);
  }
  if (!m.Source.empty()) message.set_source(m.Source);
}

}  // namespace

std::unique_ptr<google::protobuf::Message> State::ToProtoOnRSU() const {
  const StateSnapshot data = Snapshot();
  auto message = std::make_unique<qel::navigation::train::onrsu::Nearstop>();
  Fill(data.Measurement, data.Measurement.IsValid() ? "" : "Not a valid measurement: " + Render(data), *message);
  return message;
}

std::unique_ptr<google::protobuf::Message> State::ToProtoShore() const {
  const StateSnapshot data = Snapshot();
  std::string error;
  if (!data.Measurement.IsValid()) error = "Not a valid measurement: " + Render(data);
  if (RSU().Err) error = fmt::format("No valid rolling stock number, {}", RSU().Err.Text());
  auto message = std::make_unique<qel::navigation::train::toshore::NearstopFull>();
  Fill(data.Measurement, error, *message);
  if (error.empty()) message->mutable_common()->set_rsu(RSU().Number);
  return message;
}

core::Result<std::unique_ptr<google::protobuf::Message>> State::ToProto(const std::string& destination) const {
  return amqp::IsToShore(destination) ? ToProtoShore() : ToProtoOnRSU();
}

}  // namespace nav::streams::nearstop
