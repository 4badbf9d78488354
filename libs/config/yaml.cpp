/*
 * Turns YAML text into a Value tree in two stages: yaml-cpp loads a graph of nodes, then Converter
 * copies it recursively. An alias shares its node in that graph, but the copy repeats it at each
 * use, so the limits are applied while copying. Failures of both stages, yaml-cpp's exceptions
 * included, come back as an error result.
 */
#include "libs/config/yaml.h"

#include <yaml-cpp/yaml.h>

#include <string>

namespace cfgstore {
namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxValues = 10000;

class Converter {
 public:
  core::Result<Value> Convert(const YAML::Node& node, int depth) {
    if (depth > kMaxDepth) return core::New("yaml: nesting deeper than 64 levels");
    // Containers count as well: a list of ten scalars is 11 values, and another 11 for each alias
    // to it.
    if (++values_ > kMaxValues) return core::New("yaml: more than 10000 values");
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return Value();
      case YAML::NodeType::Scalar:
        return Value::Scalar(node.Scalar());
      case YAML::NodeType::Sequence: {
        Value::List items;
        for (const YAML::Node& item : node) {
          core::Result<Value> converted = Convert(item, depth + 1);
          if (!converted.ok()) return converted.error();
          items.push_back(std::move(converted).value());
        }
        return Value::FromList(std::move(items));
      }
      case YAML::NodeType::Map: {
        Value map = Value::FromMap();
        for (const auto& entry : node) {
          if (!entry.first.IsScalar()) {
            return core::New(
                fmt::format("yaml: line {}: a map key must be a scalar", entry.first.Mark().line + 1));
          }
          core::Result<Value> converted = Convert(entry.second, depth + 1);
          if (!converted.ok()) return converted.error();
          map[entry.first.Scalar()] = std::move(converted).value();
        }
        return map;
      }
    }
    return core::New("yaml: unknown node type");
  }

 private:
  size_t values_ = 0;
};

}  // namespace

core::Result<Value> ParseYAML(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return core::New(e.what());
  }
  // Tested before IsMap, because an empty document loads as null and would be rejected there.
  if (root.IsNull() || !root.IsDefined()) return Value::FromMap();
  if (!root.IsMap()) return core::New("yaml: the top level must be a map");
  try {
    return Converter().Convert(root, 0);
  } catch (const YAML::Exception& e) {
    return core::New(e.what());
  }
}

}  // namespace cfgstore
