#include "libs/qvamqp/tracing/tracing.h"

#include <gtest/gtest.h>
#include <proton/annotation_key.hpp>
#include <proton/message_id.hpp>

#include "libs/core/propagation.h"
#include "pkg/tracing/span.h"
#include "pkg/tracing/trace_context_propagator.h"

namespace qvamqp::tracing {
namespace {

class AMQPTracingTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = core::GetTextMapPropagator(); }
  void TearDown() override { core::SetTextMapPropagator(previous_); }

  static core::Context WithSpan() {
    auto state = nav::tracing::TraceState::Parse("vendor=value");
    nav::tracing::SpanContext span({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 2, 3, 4, 5, 6, 7, 8},
                                   nav::tracing::TraceFlags{nav::tracing::TraceFlags::kSampled}, *state, false);
    return nav::tracing::ContextWithRemoteSpanContext(core::Context::Background(), span);
  }

  std::shared_ptr<const core::TextMapPropagator> previous_;
};

constexpr char kTraceParent[] = "00-0102030405060708090a0b0c0d0e0f10-0102030405060708-01";

TEST_F(AMQPTracingTest, InjectsTraceParentAsCorrelationIdAndTheRestAsAnnotations) {
  core::SetTextMapPropagator(std::make_shared<nav::tracing::TraceContextPropagator>());
  proton::message message;
  Inject(WithSpan(), message);
  EXPECT_EQ(proton::get<std::string>(message.correlation_id()), kTraceParent);
  EXPECT_EQ(proton::get<std::string>(message.message_annotations().get(proton::symbol("_trace_tracestate"))),
            "vendor=value");
  EXPECT_FALSE(message.message_annotations().exists(proton::symbol("_trace_traceparent")));

  core::Context extracted = Extract(core::Context::Background(), message);
  auto span = nav::tracing::SpanContextFromContext(extracted);
  EXPECT_EQ(nav::tracing::FormatTraceParent(span), kTraceParent);
  EXPECT_TRUE(span.IsRemote());
}

TEST_F(AMQPTracingTest, WithoutTracingTheMessageStaysUntouched) {
  proton::message message;
  message.correlation_id(proton::message_id(uint64_t{77}));
  Inject(WithSpan(), message);  // the process-wide propagator is the no-op one
  EXPECT_EQ(proton::get<uint64_t>(message.correlation_id()), 77U);
  EXPECT_TRUE(message.message_annotations().empty());
}

TEST_F(AMQPTracingTest, ExtractLeavesTheContextAloneUnlessTheCorrelationIdIsAString) {
  core::SetTextMapPropagator(std::make_shared<nav::tracing::TraceContextPropagator>());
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
    EXPECT_FALSE(nav::tracing::SpanContextFromContext(Extract(ctx, message)).IsValid()) << c.name;
  }
}

}  // namespace
}  // namespace qvamqp::tracing
