#include "pkg/logging/logging.h"

#include <mutex>
#include <optional>

#include "libs/core/span.h"

namespace nav::logging {
namespace {

const core::ContextKey<structlog::Entry> kLoggerKey{"logger"};

std::mutex default_mu;
std::optional<structlog::Entry>& DefaultSlot() {
  static auto* slot = new std::optional<structlog::Entry>();
  return *slot;
}

structlog::Entry WithTraceFields(const core::Context& ctx, structlog::Entry logger) {
  core::SpanIds ids = core::SpanIdsFromContext(ctx);
  if (!ids.Valid()) return logger;
  return logger.With("trace_id", ids.TraceIdHex()).With("span_id", ids.SpanIdHex());
}

}  // namespace

void Configure(const Config& config, structlog::Logger& logger) {
  if (config.json) {
    logger.SetFormatter(std::make_shared<structlog::JSONFormatter>());
  } else {
    logger.SetFormatter(std::make_shared<structlog::TextFormatter>());
  }
  logger.SetLevel(config.level);
}

structlog::Entry Init(const Config& config, structlog::Logger& logger) {
  if (config.service.empty() || config.team.empty()) return structlog::Entry(&logger);
  Configure(config, logger);
  structlog::Entry service = structlog::Entry(&logger)
                                 .With("service", config.service)
                                 .With("team", config.team)
                                 .With("env", config.environment)
                                 .With("version", config.version);
  {
    std::lock_guard lock(default_mu);
    DefaultSlot() = service;
  }
  service.Infof("Logging at {} level.", structlog::LevelName(config.level));
  return service;
}

structlog::Entry DefaultLogger() {
  std::lock_guard lock(default_mu);
  return DefaultSlot().value_or(structlog::Entry());
}

void Update(const Config& config) {
  structlog::Entry logger = DefaultLogger();
  structlog::Level current = logger.GetLogger()->GetLevel();
  if (current == config.level) return;
  logger.Infof("Changing log level from {} to {}", structlog::LevelName(current), structlog::LevelName(config.level));
  logger.GetLogger()->SetLevel(config.level);
}

core::Context ContextWithLogger(const core::Context& ctx, const structlog::Entry& logger) {
  return ctx.WithValue(kLoggerKey, WithTraceFields(ctx, logger));
}

structlog::Entry ContextLogger(const core::Context& ctx) {
  const structlog::Entry* carried = ctx.Value(kLoggerKey);
  return WithTraceFields(ctx, carried ? *carried : DefaultLogger());
}

}  // namespace nav::logging
