// A handler: one send function behind its own circuit breaker, with a span, log lines and
// metering per call. Senders group handlers; flows never call handlers directly.
#pragma once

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

// The chain-monitoring title of a handler: its name without whitespace and other characters outside
// letters, digits, "_", "-" and ".", followed by "_Sender" ("AMQP GNSS" -> "AMQPGNSS_Sender").
std::string MetricsTitle(const std::string& handler_name);
// "pkg.sender." and the name in lower case with blanks as "_" ("AMQP GNSS" -> "pkg.sender.amqp_gnss").
std::string TracerName(const std::string& handler_name);

namespace detail {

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
                                                    core::Clock& clock = core::SystemClock()) {
    if (core::Error err = detail::CheckHandlerArguments(name, options, static_cast<bool>(function))) return err;
    return std::shared_ptr<Handler>(new Handler(name, *options, std::move(function), clock));
  }

  // Called by the senders only. One call: span, call context, breaker, log, metering, span status.
  core::Error handle(const core::Context& ctx, const T& state, core::TimePoint timestamp) {
    auto [span_ctx, span] = tracer_.StartScoped(ctx, "pkg.sender.handle");
    const core::Context call = detail::HandlerCallContext(ctx, span_ctx, name_, metrics_title_);
    core::Error err = breaker_->Execute([&] { return function_(call, state, timestamp); });
    if (err == circuitbreaker::ErrOpenState) {
      // While the breaker is open, states for this handler are dropped without a trace.
      span->SetStatus(tracing::StatusCode::kOk);
      return {};
    }
    const bool dump = err || detail::LogsSuccess(call);
    detail::ReportHandled(call, *span, err, timestamp, metrics_title_, dump ? detail::Dump(state) : nlohmann::json());
    return err;
  }

  const std::string& Name() const { return name_; }

 private:
  Handler(const std::string& name, const circuitbreaker::Options& options, HandleFunction<T> function, core::Clock& clock)
      : name_(name),
        metrics_title_(MetricsTitle(name)),
        tracer_(TracerName(name)),
        breaker_(detail::NewHandlerBreaker(name, options, clock)),
        function_(std::move(function)) {}

  const std::string name_;
  const std::string metrics_title_;
  const tracing::Tracer tracer_;
  const std::shared_ptr<circuitbreaker::CircuitBreaker> breaker_;  // also listed in HandlerBreakers
  const HandleFunction<T> function_;
};

template <typename T>
core::Result<std::shared_ptr<Handler<T>>> NewHandler(const std::string& name, const circuitbreaker::Options* options,
                                                     HandleFunction<T> function,
                                                     core::Clock& clock = core::SystemClock()) {
  return Handler<T>::New(name, options, std::move(function), clock);
}

}  // namespace nav::sender
