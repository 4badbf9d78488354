#include "pkg/logging/logging.h"

#include "libs/log/context.h"

namespace nav::logging {

std::shared_ptr<const structlog::Formatter> NewFormatter(const Config& config) {
  if (config.JSON) return std::make_shared<structlog::JSONFormatter>();
  return std::make_shared<structlog::TextFormatter>();
}

void Configure(const Config& config, structlog::Logger& logger) {
  logger.SetFormatter(NewFormatter(config));
  logger.SetLevel(config.Level);
}

structlog::Entry Init(const Config& config, structlog::Logger& logger) {
  if (config.Service.empty() || config.Team.empty()) return structlog::Entry(&logger);
  Configure(config, logger);
  structlog::Entry service = structlog::Entry(&logger)
                                 .With("service", config.Service)
                                 .With("team", config.Team)
                                 .With("env", config.Environment)
                                 .With("version", config.Version);
  structlog::SetDefaultEntry(service);
  service.Infof("Logging at {} level.", structlog::LevelName(config.Level));
  return service;
}

structlog::Entry DefaultLogger() { return structlog::DefaultEntry(); }

void Update(const Config& config) {
  structlog::Entry logger = DefaultLogger();
  structlog::Level current = logger.GetLogger()->GetLevel();
  if (current == config.Level) return;
  logger.Infof("Changing log level from {} to {}", structlog::LevelName(current), structlog::LevelName(config.Level));
  logger.GetLogger()->SetLevel(config.Level);
}

core::Context ContextWithLogger(const core::Context& ctx, const structlog::Entry& logger) {
  return structlog::ContextWithLogger(ctx, logger);
}

structlog::Entry ContextLogger(const core::Context& ctx) { return structlog::ContextLogger(ctx); }

}  // namespace nav::logging
