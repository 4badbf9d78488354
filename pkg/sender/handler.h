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

// The part of a handler that does not depend on the state type.
class HandlerCore {
 public:
  HandlerCore(std::string name, const circuitbreaker::Options& options, core::Clock& clock,
              PeerEpochFunction peer_epoch = {});

  // Steps of one call: span, call context, breaker, log, metering, span status.
  core::Error Handle(const core::Context& ctx, core::TimePoint timestamp,
                     const std::function<core::Error(const core::Context&)>& send,
                     const std::function<nlohmann::json()>& dump_state);
  const std::string& Name() const { return name_; }

 private:
  // Half-opens the breaker when the peer's epoch moved since the handler last looked.
  void ProbeWhenPeerIsBack();

  const std::string name_;
  const std::string metrics_title_;
  const tracing::Tracer tracer_;
  std::unique_ptr<circuitbreaker::CircuitBreaker> breaker_;
  const PeerEpochFunction peer_epoch_;
  std::atomic<uint64_t> seen_epoch_{0};
};

core::Error CheckHandlerArguments(const std::string& name, const circuitbreaker::Options* options, bool has_function);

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

  // Called by the senders only.
  core::Error handle(const core::Context& ctx, const T& state, core::TimePoint timestamp) {
    return core_.Handle(
        ctx, timestamp, [&](const core::Context& call) { return function_(call, state, timestamp); },
        [&] { return detail::Dump(state); });
  }

  const std::string& Name() const { return core_.Name(); }

 private:
  Handler(const std::string& name, const circuitbreaker::Options& options, HandleFunction<T> function,
          core::Clock& clock, PeerEpochFunction peer_epoch)
      : core_(name, options, clock, std::move(peer_epoch)), function_(std::move(function)) {}

  detail::HandlerCore core_;
  HandleFunction<T> function_;
};

template <typename T>
core::Result<std::shared_ptr<Handler<T>>> NewHandler(const std::string& name, const circuitbreaker::Options* options,
                                                     HandleFunction<T> function,
                                                     core::Clock& clock = core::SystemClock(),
                                                     PeerEpochFunction peer_epoch = {}) {
  return Handler<T>::New(name, options, std::move(function), clock, std::move(peer_epoch));
}

}  // namespace nav::sender
