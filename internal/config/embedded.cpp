#include "internal/config/embedded.h"

#include <string>

namespace nav::config {

core::Result<std::string_view> ReadEmbedded(std::string_view path) {
  const auto& files = EmbeddedFiles();
  if (auto it = files.find(path); it != files.end()) return it->second;
  return core::New("open " + std::string(path) + ": file does not exist");
}

}  // namespace nav::config
