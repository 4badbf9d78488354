// What a periodic sender tells each handler call: whether it repeats an earlier publication.
#pragma once

#include "libs/core/context.h"
#include "libs/core/result.h"

namespace nav::sender {

struct Metadata {
  bool IsRepeated = false;
};

// The metadata of a call made by a periodic sender; ErrMetadataNotFound for any other call.
core::Result<Metadata> GetMetadata(const core::Context& ctx);

namespace detail {
core::Context ContextWithMetadata(const core::Context& ctx, Metadata metadata);
}  // namespace detail

}  // namespace nav::sender
