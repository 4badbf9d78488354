#include "libs/qvamqp/tracing/tracing.h"

#include <gtest/gtest.h>
#include <proton/annotation_key.hpp>
#include <proton/message_id.hpp>

#include "libs/core/propagation.h"
#include "libs/core/testing/carrier_propagator.h"

namespace qvamqp::amqptrace {
namespace {

using core::testing::CarriedTrace;
using core::testing::kCarriedTraceKey;

class AMQPTracingTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = core::GetTextMapPropagator(); }
  void TearDown() override { core::SetTextMapPropagator(previous_); }

  static core::Context WithSpan() {
    return core::Context::Background().WithValue(kCarriedTraceKey, CarriedTrace{kTraceParent, "vendor=value"});
  }

  static constexpr char kTraceParent[] = "00-0102030405060708090a0b0c0d0e0f10-0102030405060708-01";
  std::shared_ptr<const core::TextMapPropagator> previous_;
};

TEST_F(AMQPTracingTest, InjectsTraceParentAsCorrelationIdAndTheRestAsAnnotations) {
  core::SetTextMapPropagator(std::make_shared<core::testing::CarrierPropagator>());
  proton::message message;
  Inject(WithSpan(), message);
  EXPECT_EQ(proton::get<std::string>(message.correlation_id()), kTraceParent);
  EXPECT_EQ(proton::get<std::string>(message.message_annotations().get(proton::symbol("_trace_tracestate"))),
            "vendor=value");
  EXPECT_FALSE(message.message_annotations().exists(proton::symbol("_trace_traceparent")));

  core::Context extracted = Extract(core::Context::Background(), message);
  const CarriedTrace* carried = extracted.Value(kCarriedTraceKey);
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->parent, kTraceParent);
  EXPECT_EQ(carried->state, "vendor=value");
}

TEST_F(AMQPTracingTest, WithoutTracingTheMessageStaysUntouched) {
  proton::message message;
  message.correlation_id(proton::message_id(uint64_t{77}));
  Inject(WithSpan(), message);  // the process-wide propagator is the no-op one
  EXPECT_EQ(proton::get<uint64_t>(message.correlation_id()), 77U);
  EXPECT_TRUE(message.message_annotations().empty());
}

TEST_F(AMQPTracingTest, ExtractLeavesTheContextAloneUnlessTheCorrelationIdIsAString) {
  core::SetTextMapPropagator(std::make_shared<core::testing::CarrierPropagator>());
  core::Context ctx = core::Context::Background();
  struct Case {
    const char* name;
    proton::message_id correlation;
  };
  const Case cases[] = {
      {"none", proton::message_id()},
      {"numeric", proton::message_id(uint64_t{12})},
      {"binary", proton::message_id(proton::binary(std::string(kTraceParent)))},
  };
  for (const auto& c : cases) {
    proton::message message;
    message.correlation_id(c.correlation);
    message.message_annotations().put(proton::symbol("_trace_tracestate"), proton::value("vendor=value"));
    EXPECT_EQ(Extract(ctx, message).Value(kCarriedTraceKey), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace qvamqp::amqptrace
