// The layered key store: layers are merged in order, the later one winning key by key, and keys
// are addressed by paths whose levels are joined with ".".
#pragma once

#include <string_view>

#include "libs/config/value.h"

namespace cfgstore {

inline constexpr char kDelimiter = '.';

// `value` nested under the levels of `path`: "a.b" gives {a: {b: value}}. An empty path gives
// `value` itself.
Value Nest(std::string_view path, Value value);

class Store {
 public:
  // Merges a whole layer over the store. Only a map has keys, so a layer of another kind adds
  // nothing.
  void Merge(const Value& layer);
  // Merges `value` as the value of one key path; an empty path names no key.
  void Set(std::string_view path, Value value) { Merge(Nest(path, std::move(value))); }
  // The value at `path`, or nullptr when there is none.
  const Value* Get(std::string_view path) const;

  const Value& Root() const { return root_; }

 private:
  Value root_ = Value::FromMap();
};

}  // namespace cfgstore
