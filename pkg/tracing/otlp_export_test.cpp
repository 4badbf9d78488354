#include <gtest/gtest.h>

#include <atomic>

#include "pkg/tracing/otlp_grpc_exporter.h"
#include "pkg/tracing/otlp_http_exporter.h"
#include "pkg/tracing/testing_test_util.h"

namespace nav::tracing {
namespace {

namespace collector = opentelemetry::proto::collector::trace::v1;
namespace otlp = opentelemetry::proto::trace::v1;
using std::chrono_literals::operator""ms;

// Two spans of one resource from two tracers: a root server span and a child with an error.
std::vector<SpanData> SampleSpans() {
  auto resource = std::make_shared<const Resource>(Attributes{{"service.name", "qeltms/navigation"}, {"service.version", "1.2.3"}});
  SpanData root;
  root.span_context = SpanContext(NewTraceId(), NewSpanId(), TraceFlags{TraceFlags::kSampled},
                                  *TraceState::Parse("vendor=x"), false);
  root.name = "navigation.api";
  root.kind = SpanKind::kServer;
  root.start = TimePoint(std::chrono::seconds(1'700'000'000));
  root.end = root.start + 5ms;
  root.attributes = {{"http.status_code", 200}, {"ok", true}, {"ratio", 0.5}, {"http.method", "PUT"}};
  root.status = {StatusCode::kOk, ""};
  root.scope = {"api", ""};
  root.resource = resource;

  SpanData child = root;
  child.span_context = SpanContext(root.span_context.GetTraceId(), NewSpanId(), root.span_context.Flags(), TraceState(), false);
  child.parent_span_id = root.span_context.GetSpanId();
  child.name = "pkg.sender.handle";
  child.kind = SpanKind::kProducer;
  child.attributes = {};
  child.events = {{"exception", root.start + 1ms, {{"exception.message", "broker gone"}}, 0}};
  child.status = {StatusCode::kError, "send error"};
  child.scope = {"pkg.sender", "1"};
  return {root, child};
}

std::string Bytes(const auto& id) { return std::string(reinterpret_cast<const char*>(id.data()), id.size()); }

void ExpectSampleSpans(const collector::ExportTraceServiceRequest& request, const std::vector<SpanData>& sent) {
  ASSERT_EQ(request.resource_spans_size(), 1);
  const auto& resource_spans = request.resource_spans(0);
  ASSERT_EQ(resource_spans.resource().attributes_size(), 2);
  EXPECT_EQ(resource_spans.resource().attributes(0).key(), "service.name");
  EXPECT_EQ(resource_spans.resource().attributes(0).value().string_value(), "qeltms/navigation");
  ASSERT_EQ(resource_spans.scope_spans_size(), 2);
  EXPECT_EQ(resource_spans.scope_spans(0).scope().name(), "api");
  EXPECT_EQ(resource_spans.scope_spans(1).scope().name(), "pkg.sender");
  EXPECT_EQ(resource_spans.scope_spans(1).scope().version(), "1");

  const otlp::Span& root = resource_spans.scope_spans(0).spans(0);
  EXPECT_EQ(root.trace_id(), Bytes(sent[0].span_context.GetTraceId()));
  EXPECT_EQ(root.span_id(), Bytes(sent[0].span_context.GetSpanId()));
  EXPECT_EQ(root.trace_state(), "vendor=x");
  EXPECT_TRUE(root.parent_span_id().empty());
  EXPECT_EQ(root.name(), "navigation.api");
  EXPECT_EQ(root.kind(), otlp::Span::SPAN_KIND_SERVER);
  EXPECT_EQ(root.start_time_unix_nano(), 1'700'000'000'000'000'000u);
  EXPECT_EQ(root.end_time_unix_nano(), 1'700'000'000'005'000'000u);
  ASSERT_EQ(root.attributes_size(), 4);
  EXPECT_EQ(root.attributes(0).value().int_value(), 200);
  EXPECT_TRUE(root.attributes(1).value().bool_value());
  EXPECT_EQ(root.attributes(2).value().double_value(), 0.5);
  EXPECT_EQ(root.attributes(3).value().string_value(), "PUT");
  EXPECT_EQ(root.status().code(), otlp::Status::STATUS_CODE_OK);

  const otlp::Span& child = resource_spans.scope_spans(1).spans(0);
  EXPECT_EQ(child.parent_span_id(), Bytes(sent[0].span_context.GetSpanId()));
  EXPECT_EQ(child.kind(), otlp::Span::SPAN_KIND_PRODUCER);
  ASSERT_EQ(child.events_size(), 1);
  EXPECT_EQ(child.events(0).name(), "exception");
  EXPECT_EQ(child.events(0).attributes(0).value().string_value(), "broker gone");
  EXPECT_EQ(child.status().code(), otlp::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(child.status().message(), "send error");
}

OtlpExporterOptions FastRetries(std::string endpoint) {
  OtlpExporterOptions options;
  options.endpoint = std::move(endpoint);
  options.timeout = std::chrono::seconds(5);
  options.retry = {true, 1ms, 2ms, std::chrono::seconds(5)};
  return options;
}

TEST(OtlpHttpExporterTest, PostsProtobufToTheTracesPath) {
  testing::LoopbackHttpServer server([](const auto&) { return testing::LoopbackHttpServer::Response{}; });
  ASSERT_TRUE(server.Listening());
  auto options = FastRetries("http://" + server.HostPort());
  options.headers = {{"Authorization-Token", "t0k3n"}};
  auto exporter = OtlpHttpExporter::New(options);
  ASSERT_TRUE(exporter.ok()) << exporter.error().Text();
  EXPECT_EQ((*exporter)->Url(), "http://" + server.HostPort() + "/v1/traces");

  auto spans = SampleSpans();
  ASSERT_FALSE((*exporter)->Export(core::Context::Background(), spans));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/traces");
  EXPECT_EQ(requests[0].headers["content-type"], "application/x-protobuf");
  EXPECT_EQ(requests[0].headers["authorization-token"], "t0k3n");
  collector::ExportTraceServiceRequest decoded;
  ASSERT_TRUE(decoded.ParseFromString(requests[0].body));
  ExpectSampleSpans(decoded, spans);

  EXPECT_FALSE((*exporter)->Shutdown(core::Context::Background()));
  EXPECT_TRUE((*exporter)->Export(core::Context::Background(), spans)) << "no export after shutdown";
}

TEST(OtlpHttpExporterTest, RetriesOnlyTransientStatuses) {
  struct Case {
    std::vector<int> statuses;  // answers in order; the last repeats
    size_t want_requests;
    bool want_error;
  };
  const std::vector<Case> cases = {
      {{503, 200}, 2, false}, {{429, 502, 504, 200}, 4, false}, {{400}, 1, true}, {{500}, 1, true},
  };
  for (const auto& c : cases) {
    std::atomic<size_t> calls{0};
    testing::LoopbackHttpServer server([&](const auto&) {
      size_t n = calls++;
      return testing::LoopbackHttpServer::Response{c.statuses[std::min(n, c.statuses.size() - 1)], "", {}};
    });
    auto exporter = OtlpHttpExporter::New(FastRetries(server.HostPort()));
    ASSERT_TRUE(exporter.ok());
    core::Error err = (*exporter)->Export(core::Context::Background(), SampleSpans());
    EXPECT_EQ(static_cast<bool>(err), c.want_error) << c.statuses[0] << ": " << err.Text();
    EXPECT_EQ(server.Requests().size(), c.want_requests) << c.statuses[0];
    if (err) {
      EXPECT_NE(err.Text().find(fmt::format("HTTP status {}", c.statuses[0])), std::string::npos) << err.Text();
    }
  }
}

TEST(OtlpHttpExporterTest, GivesUpWhenTheContextEnds) {
  testing::LoopbackHttpServer server([](const auto&) { return testing::LoopbackHttpServer::Response{503, "", {}}; });
  auto options = FastRetries(server.HostPort());
  options.retry.initial_interval = options.retry.max_interval = std::chrono::seconds(1);
  auto exporter = OtlpHttpExporter::New(options);
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), 50ms);
  core::Error err = (*exporter)->Export(ctx, SampleSpans());
  cancel();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Is(core::ErrDeadlineExceeded)) << err.Text();
}

TEST(OtlpHttpExporterTest, UnreachableCollectorIsAnError) {
  std::string host_port;
  {
    testing::LoopbackHttpServer closed([](const auto&) { return testing::LoopbackHttpServer::Response{}; });
    host_port = closed.HostPort();
  }
  auto options = FastRetries(host_port);
  options.retry.max_elapsed = 20ms;
  auto exporter = OtlpHttpExporter::New(options);
  core::Error err = (*exporter)->Export(core::Context::Background(), SampleSpans());
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("failed to send to http://" + host_port + "/v1/traces"), std::string::npos) << err.Text();
  EXPECT_FALSE(OtlpHttpExporter::New(OtlpExporterOptions{}).ok()) << "an endpoint is required";
}

TEST(OtlpGrpcExporterTest, ExportsToTheTraceService) {
  testing::GrpcCollector collector({grpc::StatusCode::OK});
  ASSERT_NE(collector.port, 0);
  auto options = FastRetries(collector.HostPort());
  options.headers = {{"Authorization-Token", "t0k3n"}};
  auto exporter = OtlpGrpcExporter::New(options);
  ASSERT_TRUE(exporter.ok()) << exporter.error().Text();
  auto spans = SampleSpans();
  ASSERT_FALSE((*exporter)->Export(core::Context::Background(), spans));
  auto requests = collector.service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ExpectSampleSpans(requests[0], spans);
  EXPECT_EQ(collector.service.Token(), "t0k3n") << "header names go out in lower case";
  EXPECT_FALSE((*exporter)->Shutdown(core::Context::Background()));
  EXPECT_TRUE((*exporter)->Export(core::Context::Background(), spans));
}

TEST(OtlpGrpcExporterTest, RetriesOnlyTransientCodes) {
  struct Case {
    std::vector<grpc::StatusCode> codes;
    size_t want_requests;
    bool want_error;
  };
  const std::vector<Case> cases = {
      {{grpc::StatusCode::UNAVAILABLE, grpc::StatusCode::ABORTED, grpc::StatusCode::OK}, 3, false},
      {{grpc::StatusCode::INVALID_ARGUMENT}, 1, true},
      {{grpc::StatusCode::PERMISSION_DENIED}, 1, true},
  };
  for (const auto& c : cases) {
    testing::GrpcCollector collector(c.codes);
    auto exporter = OtlpGrpcExporter::New(FastRetries(collector.HostPort()));
    core::Error err = (*exporter)->Export(core::Context::Background(), SampleSpans());
    EXPECT_EQ(static_cast<bool>(err), c.want_error) << err.Text();
    EXPECT_EQ(collector.service.Requests().size(), c.want_requests);
    if (err) {
      EXPECT_NE(err.Text().find("collector says no"), std::string::npos) << err.Text();
    }
  }
}

}  // namespace
}  // namespace nav::tracing
