/*
 * Carries a call's metadata inside its context, under a key that no other source file can name, so
 * reading goes through GetMetadata and storing through ContextWithMetadata.
 */
#include "pkg/sender/metadata.h"

#include "pkg/sender/errors.h"

namespace nav::sender {
namespace {
const core::ContextKey<Metadata> kMetadataKey{"sender metadata"};
}

core::Result<Metadata> GetMetadata(const core::Context& ctx) {
  const Metadata* metadata = ctx.Value(kMetadataKey);
  if (!metadata) return ErrMetadataNotFound;
  return *metadata;
}

namespace detail {
core::Context ContextWithMetadata(const core::Context& ctx, Metadata metadata) {
  return ctx.WithValue(kMetadataKey, metadata);
}
}  // namespace detail

}  // namespace nav::sender
