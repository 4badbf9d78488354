#include "internal/streams/speed/state.h"

#include "navigation/train/onrsu/speed.pb.h"
#include "pkg/datetimeutil/rfc3339_time.h"
#include "pkg/proto_helper/timestamp.h"

namespace nav::streams::speed {

std::pair<bool, std::string> State::Filter(const std::string&) const { return {false, ""}; }

core::Result<std::unique_ptr<google::protobuf::Message>> State::ToProto(const std::string&) const {
  auto message = std::make_unique<qel::navigation::train::onrsu::Speed>();
  *message->mutable_common()->mutable_timeofmeasurement() = proto_helper::ToTimestamp(TimeOfMeasurement);
  message->set_speed(static_cast<float>(Speed));
  message->set_source(Source);
  return std::unique_ptr<google::protobuf::Message>(std::move(message));
}

void to_json(nlohmann::json& j, const State& state) {
  j = {{"TimeOfMeasurement", datetimeutil::RFC3339Time(state.TimeOfMeasurement)},
       {"Source", state.Source},
       {"Speed", state.Speed}};
}

}  // namespace nav::streams::speed
