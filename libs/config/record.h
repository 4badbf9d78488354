// Records described once, used three ways: decoded from the store by YAML key, encoded into a store
// layer, and rendered as JSON under their field names for logs.
//
// A record is described by specialising `Fields`:
//
//   template <> struct cfgstore::Fields<Api> {
//     template <typename V> static void Visit(V& v, Api& r) { v.Field("Port", "port", r.Port); }
//   };
//
// `v.Inline(base)` adds the fields of an inlined record at the same level. A scalar type with a
// text form of its own (a log level) specialises `Text` with Parse and Format.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/config/convert.h"
#include "libs/config/value.h"
#include "libs/core/error.h"

namespace cfgstore {

// How a field shows in the rendered form: as it is, not at all (secrets), or as a URL whose
// password is masked.
enum class Show { kPlain, kHidden, kURL };

template <typename T>
struct Fields {};

template <typename T>
struct Text {};

template <typename T>
concept HasText = requires(std::string_view text, T& out, const T& in) {
  { Text<T>::Parse(text, out) } -> std::same_as<core::Error>;
  { Text<T>::Format(in) } -> std::convertible_to<std::string>;
};

template <typename T>
concept ScalarField = std::integral<T> || std::same_as<T, std::string> || std::same_as<T, core::Duration> || HasText<T>;

namespace detail {

template <typename T>
core::Error ParseScalar(std::string_view text, T& out) {
  if constexpr (HasText<T>) {
    return Text<T>::Parse(text, out);
  } else {
    return FromText(text, out);
  }
}

template <typename T>
std::string FormatScalar(const T& value) {
  if constexpr (HasText<T>) {
    return Text<T>::Format(value);
  } else {
    return ToText(value);
  }
}

inline std::string JoinPath(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

}  // namespace detail

// Writes the keys present in a value tree into a record; absent and null keys leave their fields as
// they are, keys without a field are ignored. Conversion failures are collected, naming the key path.
class Decoder {
 public:
  Decoder(const Value& node, std::string path, std::vector<core::Error>& errors)
      : node_(node), path_(std::move(path)), errors_(errors) {}

  template <typename T>
  void Field(std::string_view /*name*/, std::string_view key, T& out, Show /*show*/ = Show::kPlain) {
    const Value* child = node_.Find(key);
    if (child == nullptr || child->IsNull()) return;
    std::string path = detail::JoinPath(path_, key);
    if constexpr (ScalarField<T>) {
      if (!child->IsScalar()) {
        errors_.push_back(core::New(fmt::format("decoding \"{}\": expected a single value, got a {}", path,
                                                KindName(child->kind()))));
        return;
      }
      if (core::Error err = detail::ParseScalar(child->Text(), out)) {
        errors_.push_back(core::Errorf("decoding \"{}\": {}", path, err));
      }
    } else {
      if (!child->IsMap()) {
        errors_.push_back(
            core::New(fmt::format("decoding \"{}\": expected a map, got a {}", path, KindName(child->kind()))));
        return;
      }
      Decoder nested(*child, path, errors_);
      Fields<T>::Visit(nested, out);
    }
  }

  template <typename T>
  void Inline(T& out) {
    Fields<T>::Visit(*this, out);
  }

 private:
  const Value& node_;
  std::string path_;
  std::vector<core::Error>& errors_;
};

// Fills `record` from `tree`; all conversion failures joined, or no error.
template <typename T>
core::Error Decode(const Value& tree, T& record) {
  std::vector<core::Error> errors;
  Decoder decoder(tree, "", errors);
  Fields<T>::Visit(decoder, record);
  return core::Join(std::move(errors));
}

// Writes every field of a record into a value tree as text, keyed by YAML key.
class Encoder {
 public:
  explicit Encoder(Value& node) : node_(node) {}

  template <typename T>
  void Field(std::string_view /*name*/, std::string_view key, T& in, Show /*show*/ = Show::kPlain) {
    if constexpr (ScalarField<T>) {
      node_[key] = Value::Scalar(detail::FormatScalar(in));
    } else {
      Encoder nested(node_[key]);
      Fields<T>::Visit(nested, in);
    }
  }

  template <typename T>
  void Inline(T& in) {
    Fields<T>::Visit(*this, in);
  }

 private:
  Value& node_;
};

// The record as a value tree, a map with one key per field.
template <typename T>
Value Encode(T record) {
  Value tree = Value::FromMap();
  Encoder encoder(tree);
  Fields<T>::Visit(encoder, record);
  return tree;
}

// Writes a record as JSON members named after its fields, in field order; inlined records add
// their members at the same level. Durations are integer nanoseconds.
class Renderer {
 public:
  explicit Renderer(nlohmann::ordered_json& object) : object_(object) {}

  template <typename T>
  void Field(std::string_view name, std::string_view /*key*/, T& in, Show show = Show::kPlain) {
    if (show == Show::kHidden) return;
    const std::string member(name);
    if constexpr (std::same_as<T, std::string>) {
      object_[member] = show == Show::kURL ? RedactURL(in) : in;
    } else if constexpr (std::same_as<T, core::Duration>) {
      object_[member] = in.count();
    } else if constexpr (std::integral<T>) {
      object_[member] = in;
    } else if constexpr (HasText<T>) {
      object_[member] = Text<T>::Format(in);
    } else {
      nlohmann::ordered_json nested = nlohmann::ordered_json::object();
      Renderer renderer(nested);
      Fields<T>::Visit(renderer, in);
      object_[member] = std::move(nested);
    }
  }

  template <typename T>
  void Inline(T& in) {
    Fields<T>::Visit(*this, in);
  }

 private:
  nlohmann::ordered_json& object_;
};

template <typename T>
nlohmann::ordered_json Render(T record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  Renderer renderer(object);
  Fields<T>::Visit(renderer, record);
  return object;
}

}  // namespace cfgstore
