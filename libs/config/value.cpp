/*
 * Builds and searches configuration trees and merges one over another. The kind decides which of
 * text, list and map counts; the factories fill just that one.
 */
#include "libs/config/value.h"

#include <utility>

#include "libs/core/ascii.h"

namespace cfgstore {
namespace {

}  // namespace

Value Value::Scalar(std::string text) {
  Value v;
  v.kind_ = Kind::kScalar;
  v.text_ = std::move(text);
  return v;
}

Value Value::FromList(List items) {
  Value v;
  v.kind_ = Kind::kList;
  v.list_ = std::move(items);
  return v;
}

Value Value::FromMap(Map entries) {
  Value v;
  v.kind_ = Kind::kMap;
  v.map_ = std::move(entries);
  return v;
}

const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::kMap) return nullptr;
  if (auto it = map_.find(key); it != map_.end()) return &it->second;
  // Keys are scanned in map order: with "API" and "Api" stored, "api" finds "API", as 'P' sorts
  // before 'p'.
  for (const auto& [name, child] : map_) {
    if (core::EqualFold(name, key)) return &child;
  }
  return nullptr;
}

Value& Value::operator[](std::string_view key) {
  if (kind_ != Kind::kMap) *this = FromMap();
  auto it = map_.find(key);
  // Matches exact case, unlike Find, so "API" and "api" can become two entries.
  if (it == map_.end()) it = map_.emplace(std::string(key), Value()).first;
  return it->second;
}

std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kScalar:
      return "scalar";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
  }
  return "unknown";
}

void Merge(Value& base, const Value& layer) {
  if (!base.IsMap() || !layer.IsMap()) {
    base = layer;
    return;
  }
  // A key new to base starts as null, which is no map, so the recursive call copies the child in.
  for (const auto& [key, child] : layer.Entries()) Merge(base[key], child);
}

}  // namespace cfgstore
