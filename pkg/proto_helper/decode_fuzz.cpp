// libFuzzer target for the JSON that arrives from the TCMS over AMQP: decoding never crashes, and
// whatever decodes is written and read back unchanged.
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dako/structs/rollingstock_information.pb.h"
#include "pkg/proto_helper/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ulp_rtm_dako_interface::RollingStockInformation message;
  if (nav::proto_helper::UnmarshalJSON(std::string_view(reinterpret_cast<const char*>(data), size), message)) return 0;
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);  // "NaN" is a valid float
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  for (const bool amqp : {true, false}) {
    auto json = amqp ? nav::proto_helper::MarshalAMQPJSON(message) : nav::proto_helper::MarshalHTTPJSON(message);
    if (!json.ok()) __builtin_trap();
    ulp_rtm_dako_interface::RollingStockInformation again;
    if (nav::proto_helper::UnmarshalJSON(*json, again)) __builtin_trap();
    if (!differencer.Compare(message, again)) __builtin_trap();
  }
  return 0;
}
