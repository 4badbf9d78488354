#include "libs/config/store.h"

#include <utility>

namespace cfgstore {

Value Nest(std::string_view path, Value value) {
  if (path.empty()) return value;
  size_t cut = path.rfind(kDelimiter);
  std::string_view head = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  Value level = Value::FromMap();
  level[last] = std::move(value);
  return cut == std::string_view::npos ? level : Nest(head, std::move(level));
}

void Store::Merge(const Value& layer) {
  if (layer.IsMap()) cfgstore::Merge(root_, layer);
}

const Value* Store::Get(std::string_view path) const {
  const Value* node = &root_;
  while (node != nullptr) {
    size_t cut = path.find(kDelimiter);
    node = node->Find(path.substr(0, cut));
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return node;
}

}  // namespace cfgstore
