#include "libs/chainmonitoring/logger.h"

#include <utility>

namespace chainmonitoring {

SharedLogger::SharedLogger() : logger_(structlog::Entry().With("package", "chainmonitoring")) {}

void SharedLogger::Set(structlog::Entry logger) {
  std::lock_guard lock(mu_);
  logger_ = std::move(logger);
}

structlog::Entry SharedLogger::Get() const {
  std::lock_guard lock(mu_);
  return logger_;
}

}  // namespace chainmonitoring
