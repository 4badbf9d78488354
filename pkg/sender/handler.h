// A handler: one send function behind its own circuit breaker, with a span, log lines and
// metering per call. Senders group handlers; flows never call handlers directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/result.h"
#include "pkg/circuitbreaker/circuit_breaker.h"
#include "pkg/tracing/tracer.h"

namespace nav::sender {

// The send function: (call context, state, timestamp) -> error. The timestamp is the time the
// message describes.
template <typename T>
using HandleFunction = std::function<core::Error(const core::Context&, const T&, core::TimePoint)>;

// How many times the handler's peer has come back (for AMQP, the connection's session count). When
// it changes, an open breaker goes half-open, so the next state probes the peer at once instead of
// waiting out the breaker's timeout; a failed probe opens it again as usual. Must be cheap and safe
// from any thread.
using PeerEpochFunction = std::function<uint64_t()>;

// The chain-monitoring title of a handler: its name without whitespace and other characters outside
// letters, digits, "_", "-" and ".", followed by "_Sender" ("AMQP GNSS" -> "AMQPGNSS_Sender").
std::string MetricsTitle(const std::string& handler_name);
// "pkg.sender." and the name in lower case with blanks as "_" ("AMQP GNSS" -> "pkg.sender.amqp_gnss").
std::string TracerName(const std::string& handler_name);

namespace detail {

// Half-opens `breaker` when the peer's epoch moved since `seen` was taken (the broker is back).
void ProbeWhenPeerIsBack(const PeerEpochFunction& peer_epoch, std::atomic<uint64_t>& seen,
                         circuitbreaker::CircuitBreaker& breaker);
// Counts a state that an open breaker dropped.
void CountOpenBreakerDrop(const std::string& metrics_title);

core::Error CheckHandlerArguments(const std::string& name, const circuitbreaker::Options* options, bool has_function);

// The steps of a call that do not depend on the state type, kept out of this header.
// The handler's breaker, listed in HandlerBreakers while the handler lives.
std::shared_ptr<circuitbreaker::CircuitBreaker> NewHandlerBreaker(const std::string& name,
                                                                  const circuitbreaker::Options& options,
                                                                  core::Clock& clock);
// The context the send function gets: the span's, with the handler's logger field and metric title.
core::Context HandlerCallContext(const core::Context& ctx, const core::Context& span_ctx, const std::string& name,
                                 const std::string& metrics_title);
// Whether the outcome of a successful call is logged, so the state is dumped only then.
bool LogsSuccess(const core::Context& call);
// Logs and meters the outcome of a call that passed the breaker and sets the span's status. `data`
// is the state's dump (null when neither a failure nor a logged success needs it).
void ReportHandled(const core::Context& call, tracing::Span& span, const core::Error& err, core::TimePoint timestamp,
                   const std::string& metrics_title, const nlohmann::json& data);

// A deep dump of a state for the `data` log field; handles are followed.
template <typename T>
nlohmann::json Dump(const T& state) {
  if constexpr (requires { state.get(); *state; }) {
    return state ? Dump(*state) : nlohmann::json(nullptr);
  } else if constexpr (std::is_constructible_v<nlohmann::json, const T&>) {
    return nlohmann::json(state);
  } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, const T&>) {
    return nlohmann::json::parse(nlohmann::ordered_json(state).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    return "(no JSON form)";
  }
}

}  // namespace detail

template <typename T>
class Handler {
 public:
  // Fails with "name cannot be empty", "circuit breaker options cannot be nil" or "send function
  // cannot be nil", in that order.
  static core::Result<std::shared_ptr<Handler>> New(const std::string& name, const circuitbreaker::Options* options,
                                                    HandleFunction<T> function,
                                                    core::Clock& clock = core::SystemClock(),
                                                    PeerEpochFunction peer_epoch = {}) {
    if (core::Error err = detail::CheckHandlerArguments(name, options, static_cast<bool>(function))) return err;
    return std::shared_ptr<Handler>(new Handler(name, *options, std::move(function), clock, std::move(peer_epoch)));
  }

  // Called by the senders only. One call: span, call context, breaker, log, metering, span status.
  core::Error handle(const core::Context& ctx, const T& state, core::TimePoint timestamp) {
    auto [span_ctx, span] = tracer_.StartScoped(ctx, "pkg.sender.handle");
    const core::Context call = detail::HandlerCallContext(ctx, span_ctx, name_, metrics_title_);
    detail::ProbeWhenPeerIsBack(peer_epoch_, seen_epoch_, *breaker_);
    core::Error err = breaker_->Execute([&] { return function_(call, state, timestamp); });
    // A failure of the old session that ended after the peer came back must not hold off the new one.
    if (err) detail::ProbeWhenPeerIsBack(peer_epoch_, seen_epoch_, *breaker_);
    if (err == circuitbreaker::ErrOpenState) {
      // While the breaker is open, states for this handler are dropped without a log line; only the
      // drop counter shows how much an outage cost.
      detail::CountOpenBreakerDrop(metrics_title_);
      span->SetStatus(tracing::StatusCode::kOk);
      return {};
    }
    const bool dump = err || detail::LogsSuccess(call);
    detail::ReportHandled(call, *span, err, timestamp, metrics_title_, dump ? detail::Dump(state) : nlohmann::json());
    return err;
  }

  const std::string& Name() const { return name_; }

 private:
  Handler(const std::string& name, const circuitbreaker::Options& options, HandleFunction<T> function,
          core::Clock& clock, PeerEpochFunction peer_epoch)
      : name_(name),
        metrics_title_(MetricsTitle(name)),
        tracer_(TracerName(name)),
        breaker_(detail::NewHandlerBreaker(name, options, clock)),
        function_(std::move(function)),
        peer_epoch_(std::move(peer_epoch)),
        seen_epoch_(peer_epoch_ ? peer_epoch_() : 0) {}

  const std::string name_;
  const std::string metrics_title_;
  const tracing::Tracer tracer_;
  const std::shared_ptr<circuitbreaker::CircuitBreaker> breaker_;  // also listed in HandlerBreakers
  const HandleFunction<T> function_;
  const PeerEpochFunction peer_epoch_;  // null: the peer tells nothing of its returns
  std::atomic<uint64_t> seen_epoch_;
};

template <typename T>
core::Result<std::shared_ptr<Handler<T>>> NewHandler(const std::string& name, const circuitbreaker::Options* options,
                                                     HandleFunction<T> function,
                                                     core::Clock& clock = core::SystemClock(),
                                                     PeerEpochFunction peer_epoch = {}) {
  return Handler<T>::New(name, options, std::move(function), clock, std::move(peer_epoch));
}

}  // namespace nav::sender
