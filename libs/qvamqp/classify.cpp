#include "libs/qvamqp/classify.h"

#include <regex>
#include <string_view>

#include "libs/core/context.h"
#include "libs/qvamqp/client.h"

namespace qvamqp {
namespace {

bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

Classification MarkClosed(std::string reason) { return {Classification::Action::kMarkClosed, std::move(reason)}; }

}  // namespace

Classification Classify(const core::Error& err) {
  if (!err) return {};
  static const std::regex kExistingLink("link with name '(.*)' already exists$");
  const std::string& text = err.Text();
  if (std::regex_search(text, kExistingLink)) return MarkClosed("existing link detected");
  if (err.Is(ErrBrokenPipe) || EndsWith(text, "broken pipe")) return MarkClosed("broken pipe detected");
  if (err.Is(ErrEOF) || text == "EOF") return MarkClosed("EOF detected");
  if (EndsWith(text, "tls: bad record MAC")) return MarkClosed("tls bad record detected");
  if (err.Is(core::ErrDeadlineExceeded) || EndsWith(text, "i/o timeout")) {
    return {Classification::Action::kCountTimeout, {}};
  }
  if (err.Is(ErrAMQPCondition)) return MarkClosed("amqp error detected");
  return {};
}

}  // namespace qvamqp
