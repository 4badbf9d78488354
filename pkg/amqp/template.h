// Topic templates: a topic text in which the action "{{.RSU}}" (blanks inside the braces allowed)
// stands for the RSU number. Only that action exists; everything outside actions is kept as it is.
#pragma once

#include <string>

#include "libs/core/result.h"

namespace nav::amqp {

// Wrapped by every error of a template that cannot be read (an unclosed "{{", an action that is
// not a field reference).
extern const core::Error ErrTemplateParse;
// Wrapped by every error of a template that reads well but names a member other than RSU.
extern const core::Error ErrTemplateExecute;

// The topic of `topic_template` with `rsu` in place of every "{{.RSU}}" action. The template is
// named "destination" in error texts, which also give the line (and column) of the fault.
core::Result<std::string> parseDestinationTemplate(const std::string& topic_template, const std::string& rsu);

}  // namespace nav::amqp
