#include "internal/hal/kesto_tcms/client.h"

#include <memory>

#include "pkg/logging/logging.h"
#include "pkg/panichelper/panichelper.h"

namespace nav::hal::kesto_tcms {

std::shared_ptr<const easysnmp::PollStatus> StartClient(const core::Context& ctx, const easysnmp::Config& config,
                                                        model::speed::MeasurementQueue queue, core::Clock& clock) {
  const structlog::Entry logger = logging::ContextLogger(ctx).With("hal", "kesto_tcms");
  if (!config.Enabled) {
    logger.Info("KESTO TCMS client is disabled.");
    return nullptr;
  }
  logger.Info("Starting KESTO TCMS client.");
  auto subscriber = std::make_shared<easysnmp::Subscriber>(clock);
  subscribeToSpeedValues(*subscriber, std::move(queue), clock);
  const core::Context client_ctx = logging::ContextWithLogger(ctx, logger);
  panichelper::Go(logger, "KestoTCMSClient", [client_ctx, config, subscriber, logger] {
    if (core::Error err = subscriber->Start(client_ctx, config)) {
      logger.WithError(err).Errorf("Cannot start KESTO TCMS client, {}", err);
    }
  });
  return subscriber->Status();
}

}  // namespace nav::hal::kesto_tcms
