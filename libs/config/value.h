// A tree of configuration values as the layered store holds it: null, a scalar text, a list or a
// map of keys to values. Every scalar is kept as text; records convert it when they decode.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cfgstore {

class Value {
 public:
  enum class Kind { kNull, kScalar, kList, kMap };
  using Map = std::map<std::string, Value, std::less<>>;
  using List = std::vector<Value>;

  Value() = default;  // null
  static Value Scalar(std::string text);
  static Value FromList(List items);
  static Value FromMap(Map entries = {});

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsMap() const { return kind_ == Kind::kMap; }
  bool IsScalar() const { return kind_ == Kind::kScalar; }
  // The scalar's text; empty for other kinds.
  const std::string& Text() const { return text_; }
  const List& Items() const { return list_; }
  const Map& Entries() const { return map_; }

  // The child under `key`: an exact match, else the first key equal to it ignoring ASCII case (so a
  // key written "API" still reaches the field "api"); nullptr when there is none or this is no map.
  const Value* Find(std::string_view key) const;

  // Sets `key` of this map, turning a value of another kind into an empty map first.
  Value& operator[](std::string_view key);

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
  List list_;
  Map map_;
};

// "null", "scalar", "list" or "map", for error texts.
std::string_view KindName(Value::Kind kind);

// Lays `layer` over `base`: where both are maps they merge key by key, recursively; anything else in
// `layer` (a scalar, a list, null) replaces what `base` held.
void Merge(Value& base, const Value& layer);

}  // namespace cfgstore
