// Any received AMQP message: its properties, annotations and body, as a receiver takes it apart.
// The input is lines: the "to" address, the subject, the correlation id (a number when it is all
// digits, absent when empty), the "isRepeated" annotation ("true"/"false" as a bool, other text as
// text, absent when empty), the "_trace_tracestate" and "_trace_baggage" annotations, then the JSON
// body. The metadata, the trace context and the decoding of the TCMS message never crash; the
// metadata keeps the address it came from.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <proton/annotation_key.hpp>
#include <proton/message_id.hpp>
#include <proton/symbol.hpp>

#include "dako/structs/rollingstock_information.pb.h"
#include "libs/core/propagation.h"
#include "libs/qvamqp/tracing/tracing.h"
#include "pkg/receiver/handlers/handlers.h"
#include "pkg/receiver/metadata/metadata.h"
#include "pkg/tracing/composite_propagator.h"

namespace {

constexpr char kSubject[] = "pubsub/kavo/onrsu/dakotcms/rollingstockinformation.v1";

std::vector<std::string> SplitLines(std::string_view text, size_t fields) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < fields) {
    size_t end = text.find('\n');
    parts.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  parts.emplace_back(text);
  return parts;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() < 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool propagator_set = [] {
    core::SetTextMapPropagator(nav::tracing::DefaultPropagator());
    return true;
  }();
  (void)propagator_set;

  const std::vector<std::string> f = SplitLines(std::string_view(reinterpret_cast<const char*>(data), size), 7);
  proton::message message;
  message.to(f[0]);
  message.subject(f[1]);
  if (AllDigits(f[2])) {
    message.correlation_id(proton::message_id(static_cast<uint64_t>(std::stoull(f[2]))));
  } else if (!f[2].empty()) {
    message.correlation_id(proton::message_id(f[2]));
  }
  auto& annotations = message.message_annotations();
  if (f[3] == "true" || f[3] == "false") {
    annotations.put(proton::symbol("isRepeated"), f[3] == "true");
  } else if (!f[3].empty()) {
    annotations.put(proton::symbol("isRepeated"), f[3]);
  }
  if (!f[4].empty()) annotations.put(proton::symbol("_trace_tracestate"), f[4]);
  if (!f[5].empty()) annotations.put(proton::symbol("_trace_baggage"), f[5]);
  message.body(f[6]);
  message.content_type("application/json; proto=ulp_rtm_dako_interface.RollingStockInformation");
  auto received = std::make_shared<const qvamqp::Message>(message);

  const core::Context ctx = nav::receiver::metadata::Extract(core::Context::Background(), *received);
  auto topic = nav::receiver::metadata::GetContextMetadata(ctx, nav::receiver::metadata::kTopic);
  // Compared with what the message holds: the AMQP library cuts an address at its first NUL.
  const std::string to = received->to();
  if (!to.empty() && (!topic || nav::receiver::metadata::ToString(*topic) != to)) __builtin_trap();

  core::Context traced = qvamqp::amqptrace::Extract(ctx, *received);
  auto handler = nav::receiver::handlers::UnmarshalProto<ulp_rtm_dako_interface::RollingStockInformation>(
      kSubject, nullptr);
  auto [handled_ctx, handled_err] = handler->Handle(traced, received);
  const std::string subject = received->subject();
  if (subject != kSubject && !subject.empty() && handled_err) __builtin_trap();  // another subject is skipped
  return 0;
}
