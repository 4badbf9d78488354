// REST handlers: PUT (or POST) each payload of a state as a JSON document to an IT endpoint.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/circuitbreaker/options.h"
#include "pkg/itclient/http_client.h"
#include "pkg/sender/errors.h"
#include "pkg/sender/handler.h"

namespace nav::sender {

struct RESTOptions {
  const circuitbreaker::Options* CircuitBreaker = nullptr;
  std::shared_ptr<itclient::HTTPClient> Client;
  std::optional<std::string> URL;
  std::string Method;

  // Checks in order: "circuit breaker options cannot be nil", "client cannot be nil", "url cannot
  // be nil", "method is %s but should be either %s or %s".
  core::Error Validate() const;
};

// The JSON documents of a state: each is one request. Encoding may fail (a value JSON cannot hold).
using Payloads = std::vector<nlohmann::ordered_json>;

namespace detail {
// The send function for the encoded payloads of one state.
core::Error SendPayloads(const core::Context& ctx, const RESTOptions& options, const core::Result<Payloads>& payloads);
core::Error CheckRESTOptions(const RESTOptions* options);
}  // namespace detail

// Fails with "REST options cannot be nil", then the checks of RESTOptions and of NewHandler. Without
// a conversion function the state itself (its JSON form) is the only payload; a state without an
// ordered JSON form then fails with "conversion function cannot be nil".
template <typename T>
core::Result<std::shared_ptr<Handler<T>>> NewRESTHandler(const std::string& name, const RESTOptions* options,
                                                         std::function<Payloads(const T&)> convert = nullptr,
                                                         core::Clock& clock = core::SystemClock()) {
  constexpr bool has_json_form = std::is_constructible_v<nlohmann::ordered_json, const T&>;
  if (core::Error err = detail::CheckRESTOptions(options)) return err;
  if (!convert && !has_json_form) return detail::ErrNoConvertFunction;
  RESTOptions copy = *options;
  HandleFunction<T> send = [copy, convert](const core::Context& ctx, const T& state, core::TimePoint) {
    core::Result<Payloads> payloads = [&]() -> core::Result<Payloads> {
      try {
        if constexpr (has_json_form) {
          if (!convert) return Payloads{nlohmann::ordered_json(state)};
        }
        return convert(state);
      } catch (const nlohmann::json::exception& err) {
        return core::New(err.what());
      }
    }();
    return detail::SendPayloads(ctx, copy, payloads);
  };
  return NewHandler<T>(name, options->CircuitBreaker, std::move(send), clock);
}

}  // namespace nav::sender
