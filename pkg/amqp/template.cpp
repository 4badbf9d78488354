#include "pkg/amqp/template.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

namespace nav::amqp {

const core::Error ErrTemplateParse = core::New("template cannot be parsed");
const core::Error ErrTemplateExecute = core::New("template cannot be executed");

namespace {

constexpr std::string_view kName = "destination";
constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsIdentifier(std::string_view text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The fields of a reference such as ".RSU" or ".A.B"; nothing when it is not one.
std::optional<std::vector<std::string_view>> Fields(std::string_view reference) {
  std::vector<std::string_view> fields;
  while (!reference.empty() && reference.front() == '.') {
    reference.remove_prefix(1);
    size_t end = std::min(reference.find('.'), reference.size());
    fields.push_back(reference.substr(0, end));
    reference.remove_prefix(end);
  }
  if (fields.empty() || !reference.empty()) return std::nullopt;
  for (std::string_view field : fields) {
    if (!IsIdentifier(field)) return std::nullopt;
  }
  return fields;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// 1-based line and column of `offset` in `text`.
std::pair<size_t, size_t> Position(std::string_view text, size_t offset) {
  std::string_view before = text.substr(0, offset);
  size_t line = 1 + std::count(before.begin(), before.end(), '\n');
  size_t line_start = before.rfind('\n');
  size_t column = line_start == std::string_view::npos ? offset : offset - line_start - 1;
  return {line, column};
}

core::Error ParseError(std::string_view text, size_t offset, const std::string& what) {
  return core::Error::Wrapping(fmt::format("template: {}:{}: {}", kName, Position(text, offset).first, what),
                               {ErrTemplateParse});
}

core::Error ExecuteError(std::string_view text, size_t offset, std::string_view action, const std::string& what) {
  auto [line, column] = Position(text, offset);
  return core::Error::Wrapping(
      fmt::format("template: {}:{}:{}: executing \"{}\" at <{}>: {}", kName, line, column, kName, action, what),
      {ErrTemplateExecute});
}

}  // namespace

core::Result<std::string> parseDestinationTemplate(const std::string& topic_template, const std::string& rsu) {
  std::string_view text = topic_template;
  std::string topic;
  // Every action is read before anything is executed, so a parse error wins over an execution error
  // wherever they stand, as with a template that is parsed as a whole first.
  struct Action {
    size_t offset;
    std::string_view body;
  };
  std::vector<std::pair<std::string_view, std::optional<Action>>> pieces;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) {
      pieces.push_back({text.substr(pos), std::nullopt});
      break;
    }
    pieces.push_back({text.substr(pos, open - pos), std::nullopt});
    size_t close = text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) return ParseError(text, open, "unclosed action");
    std::string_view body = Trim(text.substr(open + kOpen.size(), close - open - kOpen.size()));
    if (body.empty()) return ParseError(text, open, "missing value for command");
    if (body.front() != '.') return ParseError(text, open, fmt::format("unexpected \"{}\" in command", body));
    if (!Fields(body)) return ParseError(text, open, fmt::format("bad field reference \"{}\"", body));
    pieces.push_back({{}, Action{open + kOpen.size(), body}});
    pos = close + kClose.size();
  }

  for (const auto& [literal, action] : pieces) {
    if (!action) {
      topic += literal;
      continue;
    }
    std::vector<std::string_view> fields = *Fields(action->body);
    if (fields[0] != "RSU") {
      return ExecuteError(text, action->offset, action->body,
                          fmt::format("can't evaluate field {} in destination data", fields[0]));
    }
    if (fields.size() > 1) {
      return ExecuteError(text, action->offset, action->body,
                          fmt::format("can't evaluate field {} in type string", fields[1]));
    }
    topic += rsu;
  }
  return topic;
}

}  // namespace nav::amqp
