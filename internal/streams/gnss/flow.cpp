#include "internal/streams/gnss/flow.h"

#include <vector>

#include "internal/streams/gnss/masterdata/antennas.h"
#include "internal/streams/gnss/validation/validation.h"
#include "libs/core/select.h"
#include "pkg/env/rollingstock/rollingstock.h"
#include "pkg/logging/logging.h"
#include "pkg/tracing/tracer.h"

namespace nav::streams::gnss {
namespace {

const tracing::Tracer& FlowTracer() {
  static const auto* tracer = new tracing::Tracer("streams.gnss");
  return *tracer;
}

class Flow {
 public:
  Flow(const core::Context& ctx, const AntennaStateQueue& antenna_states,
       std::vector<std::shared_ptr<sender::Sender<State>>> senders, const FlowOptions& options)
      : ctx_(ctx), antenna_states_(antenna_states), senders_(std::move(senders)), clock_(*options.clock) {}

  void ProcessNearStop(const tracing::Envelope<model::nearstop::Measurement>& envelope) {
    auto [open_ctx, measurement] = envelope.Open(ctx_);
    auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.gnss.process_nearstop_measurement");
    nearstop_ = std::move(measurement);
    span->SetStatus(tracing::StatusCode::kOk);
    span->End();
  }

  void ProcessMeasurement(const tracing::Envelope<model::gnss::Measurement>& envelope) {
    auto [open_ctx, measurement] = envelope.Open(ctx_);
    auto [span_ctx, span] = FlowTracer().Start(open_ctx, "streams.gnss.process_ccu_measurement");
    const core::TimePoint timestamp = clock_.Now();

    if (core::Error err = state_.AddMeasurement(span_ctx, measurement, &nearstop_)) {
      span->RecordError(err);
      span->SetStatus(tracing::StatusCode::kError, "measurement not added to state");
      span->End();
      return;
    }
    state_.Meter(span_ctx, clock_);

    if (antenna_states_) {
      if (auto best = state_.GetBestReliableAntennaState(); best.ok()) {
        // The readers wait for their input; only the end of the flow gives up the hand-over.
        (void)antenna_states_->Send(ctx_, tracing::NewEnvelope(span_ctx, std::move(*best)));
      }
    }

    std::vector<core::Error> errors;
    for (const auto& s : senders_) errors.push_back(s->Send(span_ctx, state_, timestamp));
    if (core::Error err = core::Join(std::move(errors))) {
      span->RecordError(err);
      span->SetStatus(tracing::StatusCode::kError, "error sending");
    } else {
      span->SetStatus(tracing::StatusCode::kOk);
    }
    span->End();
  }

  // The senders' own tasks end with the flow's context; nothing of the flow runs after this.
  void WaitForSenders() {
    for (const auto& s : senders_) s->Wait();
  }

 private:
  const core::Context ctx_;
  const AntennaStateQueue antenna_states_;
  const std::vector<std::shared_ptr<sender::Sender<State>>> senders_;
  core::Clock& clock_;
  State state_;
  model::nearstop::Measurement nearstop_;  // never expires; empty (not valid) until the first arrives
};

}  // namespace

void GNSSFlow(const core::Context& parent, const config::ValidatingStreamConfig& config,
              const std::string& masterdata_dir, const MeasurementQueue& ccu, const NearStopQueue& nearstop,
              const AntennaStateQueue& antenna_states, const std::shared_ptr<itclient::HTTPClient>& client,
              const std::shared_ptr<qvamqp::Connection>& connection, const FlowOptions& options) {
  const structlog::Entry log = logging::ContextLogger(parent).With("stream", "gnss");
  const core::Context ctx = logging::ContextWithLogger(parent, log);
  if (!config.Enabled) {
    log.Warn("GNSS flow is disabled.");
    return;
  }
  log.Info("Starting GNSS flow...");

  masterdata::Init(masterdata_dir);
  validation::Init(config);

  std::vector<std::shared_ptr<sender::Sender<State>>> senders;
  if (auto rest = getITRESTSender(ctx, client, config.REST, *options.clock); rest.ok()) {
    senders.push_back(*rest);
  } else {
    log.WithError(rest.error()).Warn("Cannot initialize IT REST sender.");
  }
  const uint32_t rsu = env::rollingstock::GetValidRollingStockNumber().value_or(0);
  if (auto amqp = getAMQPSender(config.AMQP, connection, rsu, *options.clock); amqp.ok()) {
    senders.push_back(*amqp);
  } else {
    log.WithError(amqp.error()).Warn("Cannot initialize AMQP sender.");
  }

  Flow flow(ctx, antenna_states, std::move(senders), options);
  for (;;) {
    const int chosen = core::Select()
                           .Recv<tracing::Envelope<model::nearstop::Measurement>>(
                               nearstop, [&](auto envelope) { flow.ProcessNearStop(envelope); })
                           .Recv<tracing::Envelope<model::gnss::Measurement>>(
                               ccu, [&](auto envelope) { flow.ProcessMeasurement(envelope); })
                           .Wait(ctx);
    if (chosen == core::Select::kCancelled) break;
  }
  flow.WaitForSenders();
}

}  // namespace nav::streams::gnss
