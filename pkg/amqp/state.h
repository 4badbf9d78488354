// What the AMQP publishing path asks of a flow's state. A state may be held by value or through a
// handle (a shared pointer to state that the flow keeps updating); both are read alike.
#pragma once

#include <concepts>
#include <memory>
#include <string>

#include "libs/core/result.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace nav::amqp {

// A handle to a state, such as std::shared_ptr<State>.
template <typename T>
concept StateHandle = requires(const T& state) {
  *state;
  static_cast<bool>(state);
};

// The state a value or handle refers to, or null for an empty handle.
template <typename T>
const auto* StateOf(const T& state) {
  if constexpr (StateHandle<T>) {
    return state ? &*state : nullptr;
  } else {
    return &state;
  }
}

template <typename T>
using StateType = std::remove_cvref_t<decltype(*StateOf(std::declval<const T&>()))>;

// The state knows the RSU it describes.
template <typename T>
concept HasRSU = requires(const StateType<T>& state) {
  { state.GetRSU() } -> std::unsigned_integral;
};

// The state decides per destination whether it is published: (filtered, reason).
template <typename T>
concept HasFilter = requires(const StateType<T>& state, const std::string& destination) {
  state.Filter(destination);
};

// The state says what it is published as at a destination: the protobuf message, or an error.
template <typename T>
concept PublishableState = requires(const StateType<T>& state, const std::string& destination) {
  { state.ToProto(destination) } -> std::convertible_to<core::Result<std::unique_ptr<google::protobuf::Message>>>;
};

}  // namespace nav::amqp
