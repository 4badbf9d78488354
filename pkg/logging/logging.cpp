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
  {
    std::lock_guard lock(default_mu);
    DefaultSlot() = service;
  }
  service.Infof("Logging at {} level.", structlog::LevelName(config.Level));
  return service;
}

structlog::Entry DefaultLogger() {
  std::lock_guard lock(default_mu);
  return DefaultSlot().value_or(structlog::Entry());
}

void Update(const Config& config) {
  structlog::Entry logger = DefaultLogger();
  structlog::Level current = logger.GetLogger()->GetLevel();
  if (current == config.Level) return;
  logger.Infof("Changing log level from {} to {}", structlog::LevelName(current), structlog::LevelName(config.Level));
  logger.GetLogger()->SetLevel(config.Level);
}

core::Context ContextWithLogger(const core::Context& ctx, const structlog::Entry& logger) {
  return ctx.WithValue(kLoggerKey, WithTraceFields(ctx, logger));
}

structlog::Entry ContextLogger(const core::Context& ctx) {
  const structlog::Entry* carried = ctx.Value(kLoggerKey);
  return WithTraceFields(ctx, carried ? *carried : DefaultLogger());
}

}  // namespace nav::logging
