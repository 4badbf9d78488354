#include "pkg/sender/amqp.h"

#include <proton/annotation_key.hpp>
#include <proton/scalar.hpp>
#include <proton/symbol.hpp>
#include <proton/timestamp.hpp>

#include "libs/qvamqp/message_builder.h"
#include "pkg/logging/logging.h"
#include "pkg/metrics/chainmonitoring/chainmonitoring.h"
#include "pkg/metrics/prometheus/prometheus.h"
#include "pkg/sender/metadata.h"
#include "pkg/tracing/tracer.h"

namespace nav::sender {

namespace detail {

const core::Error ErrNoFilter = core::New("data does not implement Filter");

core::Error CheckAMQPOptions(const AMQPOptions* options) {
  if (!options) return core::New("AMQP options cannot be nil");
  return options->Validate();
}

namespace {

const tracing::Tracer& AMQPTracer() {
  static const auto* tracer = new tracing::Tracer("pkg.sender.handle_amqp");
  return *tracer;
}

void MeterDestination(const core::Context& ctx, const std::string& operation, const std::string& topic, bool ok) {
  std::optional<std::string> title = metrics::chainmonitoring::MetricsTitleFromContext(ctx);
  if (!title) return;
  const std::string destination(amqp::ShortDestination(topic));
  std::vector<std::string> identifiers = {*title, operation};
  if (!destination.empty()) identifiers.push_back(destination);
  metrics::chainmonitoring::MeterOK(ok, identifiers);
  metrics::prometheus::SenderAMQPHandledTotal().Inc(
      {*title, destination, operation, std::string(metrics::prometheus::ToString(metrics::prometheus::StatusOf(ok)))});
}

// A readable dump of a message for the trace log.
nlohmann::json DumpMessage(const qvamqp::Message& message) {
  std::string annotations;
  if (!message.message_annotations().empty()) annotations = proton::to_string(message.message_annotations().value());
  return {
      {"to", message.to()},
      {"subject", message.subject()},
      {"content_type", message.content_type()},
      {"creation_time", message.creation_time().milliseconds()},
      {"ttl_ms", message.ttl().milliseconds()},
      {"priority", message.priority()},
      {"message_annotations", annotations},
      {"body", proton::to_string(message.body())},
  };
}

}  // namespace

core::Error SendAMQP(const core::Context& ctx, const AMQPOptions& options, const AMQPState& state,
                     core::TimePoint timestamp) {
  auto [span_ctx, span] = AMQPTracer().Start(ctx, "pkg.sender.send_amqp");
  core::Error result = [&, &span_ctx = span_ctx]() -> core::Error {
    if (core::Error err = options.Validate()) return err;

    std::vector<std::string> topics;
    if (state.resolve) {
      std::vector<core::Error> failures;
      for (const std::string& topic_template : options.Destinations) {
        auto topic = state.resolve(topic_template);
        MeterDestination(span_ctx, "resolve", topic_template, topic.ok());
        if (!topic.ok()) {
          // The text names the template only; the cause stays reachable for Is.
          failures.push_back(core::Error::Wrapping(fmt::format("cannot resolve destination {}", topic_template),
                                                   {topic.error()}));
          continue;
        }
        topics.push_back(*topic);
      }
      if (!failures.empty()) {
        failures.insert(failures.begin(), ErrResolve);
        return core::Join(std::move(failures));
      }
    } else {
      topics = options.Destinations;
    }

    const core::Duration ttl = options.TTL.value_or(defaultTTL);
    const core::Result<Metadata> metadata = GetMetadata(span_ctx);
    structlog::Entry logger = logging::ContextLogger(span_ctx);
    core::Error last;
    for (const std::string& topic : topics) {
      if (state.filter) {
        auto [filtered, reason] = state.filter(topic);
        MeterDestination(span_ctx, "filter", topic, filtered);
        if (filtered) {
          if (logger.Enabled(structlog::Level::kTrace)) {
            logger.With("destination", topic)
                .With("subject", options.Subject)
                .With("data", state.dump())
                .With("filter_reason", reason)
                .Trace("Not publishing message to AMQP");
          }
          continue;
        }
      }

      auto payload = state.convert(topic);
      if (payload.ok() && !*payload) payload = core::New("conversion gave no message");
      if (!payload.ok()) {
        last = Mark(ErrConvert, payload.error());
        continue;
      }

      auto message = qvamqp::NewMessageBuilder()
                         .WithTo(topic)
                         .WithSubject(options.Subject)
                         .WithCreationTimestamp(timestamp)
                         .WithPriority(qvamqp::NormalMessagePriority)
                         .WithPayload(**payload)
                         .WithTTL(ttl)
                         .Build();
      if (!message.ok()) {
        last = Mark(ErrSend, message.error());
        continue;
      }
      if (metadata.ok()) message->message_annotations().put(proton::symbol("isRepeated"), metadata->IsRepeated);

      auto [publish_ctx, publish] =
          AMQPTracer().Start(span_ctx, fmt::format("PUBLISH {}", topic), tracing::SpanKind::kProducer);
      if (logger.Enabled(structlog::Level::kTrace)) {
        logger.With("destination", topic)
            .With("subject", options.Subject)
            .With("payload", DumpMessage(*message))
            .Trace("Publishing message to AMQP");
      }
      if (core::Error err = options.Connection->Send(publish_ctx, options.Subject, topic, *message)) {
        publish->RecordError(err);
        last = Mark(ErrSend, err);
      }
      publish->End();
    }
    return last;
  }();
  span->End();
  return result;
}

}  // namespace detail

core::Error AMQPOptions::Validate() const {
  if (!CircuitBreaker) return core::New("circuit breaker options cannot be nil");
  if (!Connection) return core::New("connection cannot be nil");
  if (Destinations.empty()) return core::New("topics cannot be empty");
  for (const std::string& topic : Destinations) {
    if (topic.empty()) return core::New("topic cannot be empty");
  }
  if (Subject.empty()) return core::New("subject cannot be empty");
  return {};
}

}  // namespace nav::sender
