#include "libs/core/error.h"

namespace core {

namespace {
const std::string kEmptyText;
const std::vector<Error> kNoCauses;
}  // namespace

Error Error::New(std::string text) { return Error(std::make_shared<const Node>(Node{std::move(text), {}})); }

Error Error::Wrapping(std::string text, std::vector<Error> causes) {
  return Error(std::make_shared<const Node>(Node{std::move(text), std::move(causes)}));
}

const std::string& Error::Text() const { return node_ ? node_->text : kEmptyText; }

const std::vector<Error>& Error::Causes() const { return node_ ? node_->causes : kNoCauses; }

bool Error::Is(const Error& target) const {
  if (!node_ || !target) return false;
  if (node_ == target.node_) return true;
  for (const Error& cause : node_->causes) {
    if (cause.Is(target)) return true;
  }
  return false;
}

Error Join(std::vector<Error> errors) {
  std::vector<Error> present;
  std::string text;
  for (Error& err : errors) {
    if (!err) continue;
    if (!present.empty()) text += '\n';
    text += err.Text();
    present.push_back(std::move(err));
  }
  if (present.empty()) return {};
  return Error::Wrapping(std::move(text), std::move(present));
}

}  // namespace core
