#include "pkg/sender/handler.h"

#include <cctype>

#include "pkg/logging/logging.h"
#include "pkg/metrics/chainmonitoring/chainmonitoring.h"
#include "pkg/metrics/prometheus/prometheus.h"
#include "pkg/sender/errors.h"

namespace nav::sender {

std::string MetricsTitle(const std::string& handler_name) {
  std::string title;
  for (char c : handler_name) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') title += c;
  }
  return title + "_Sender";
}

std::string TracerName(const std::string& handler_name) {
  std::string name = "pkg.sender.";
  for (char c : handler_name) name += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

namespace detail {
namespace {

// "send" for success or ErrSend, "convert" for ErrConvert, "handle" for anything else.
std::string Operation(const core::Error& err) {
  if (!err || err.Is(ErrSend)) return "send";
  if (err.Is(ErrConvert)) return "convert";
  return "handle";
}

void Meter(const std::string& title, const core::Error& err) {
  std::string operation = Operation(err);
  metrics::chainmonitoring::MeterOK(!err, {title, operation});
  metrics::prometheus::SenderHandledTotal().Inc(
      {title, operation, std::string(metrics::prometheus::ToString(metrics::prometheus::StatusOf(!err)))});
}

}  // namespace

core::Error CheckHandlerArguments(const std::string& name, const circuitbreaker::Options* options, bool has_function) {
  if (name.empty()) return core::New("name cannot be empty");
  if (!options) return core::New("circuit breaker options cannot be nil");
  if (!has_function) return core::New("send function cannot be nil");
  return {};
}

HandlerCore::HandlerCore(std::string name, const circuitbreaker::Options& options, core::Clock& clock,
                         PeerEpochFunction peer_epoch)
    : name_(std::move(name)),
      metrics_title_(MetricsTitle(name_)),
      tracer_(TracerName(name_)),
      peer_epoch_(std::move(peer_epoch)),
      seen_epoch_(peer_epoch_ ? peer_epoch_() : 0) {
  breaker_ = std::make_unique<circuitbreaker::CircuitBreaker>(
      name_, options, logging::DefaultLogger().With("sender", name_), clock);
}

void HandlerCore::ProbeWhenPeerIsBack() {
  if (!peer_epoch_) return;
  uint64_t epoch = peer_epoch_();
  if (seen_epoch_.exchange(epoch) != epoch) breaker_->HalfOpen();
}

core::Error HandlerCore::Handle(const core::Context& ctx, core::TimePoint timestamp,
                                const std::function<core::Error(const core::Context&)>& send,
                                const std::function<nlohmann::json()>& dump_state) {
  auto [span_ctx, span] = tracer_.Start(ctx, "pkg.sender.handle");
  structlog::Entry logger = logging::ContextLogger(ctx).With("sender", name_);
  core::Context call = metrics::chainmonitoring::ContextWithMetricsTitle(logging::ContextWithLogger(span_ctx, logger),
                                                                         metrics_title_);

  ProbeWhenPeerIsBack();
  core::Error err = breaker_->Execute([&] { return send(call); });
  // A failure of the old session that ended after the peer came back must not hold off the new one.
  if (err) ProbeWhenPeerIsBack();
  if (err == circuitbreaker::ErrOpenState) {
    // While the breaker is open, states for this handler are dropped without a log line; only the
    // drop counter shows how much an outage cost.
    metrics::prometheus::SenderDroppedTotal().Inc({metrics_title_, "circuit_open"});
    span->SetStatus(tracing::StatusCode::kOk);
    span->End();
    return {};
  }

  structlog::Entry call_logger = logging::ContextLogger(call);
  if (err) {
    call_logger.With("data", dump_state()).With("handle_timestamp", structlog::FormatTimestamp(timestamp))
        .WithError(err)
        .Error("Sender error while handling message");
  } else if (call_logger.Enabled(structlog::Level::kTrace)) {
    call_logger.With("data", dump_state()).With("handle_timestamp", structlog::FormatTimestamp(timestamp))
        .Trace("Sender handled message");
  }
  Meter(metrics_title_, err);

  if (err) {
    span->RecordError(err);
    span->SetStatus(tracing::StatusCode::kError, "send error");
    span->End();
    return err;
  }
  span->SetStatus(tracing::StatusCode::kOk);
  span->End();
  return {};
}

}  // namespace detail
}  // namespace nav::sender
