#include "internal/hal/dako_tcms/dako_tcms.h"

#include "internal/hal/dako_tcms/converter.h"
#include "internal/hal/dako_tcms/doorslocked/convert.h"
#include "internal/hal/dako_tcms/nearstop/convert.h"
#include "internal/hal/dako_tcms/speed/convert.h"
#include "pkg/logging/logging.h"
#include "pkg/receiver/handlers/handlers.h"
#include "pkg/receiver/receiver.h"

namespace nav::hal::dako_tcms {
namespace {

using Message = ulp_rtm_dako_interface::RollingStockInformation;

// convert -> envelope -> queue, or nothing without a queue.
template <typename Out>
receiver::HandlerPtr<Message> Branch(core::Result<Out> (*convert)(const Message&),
                                     const core::ChannelPtr<tracing::Envelope<Out>>& queue) {
  if (!queue) return nullptr;
  return Converter<Message, Out>(convert, receiver::handlers::Enveloper<Out>(receiver::handlers::ToChannel(queue)));
}

}  // namespace

receiver::HandlerPtr<receiver::MessagePtr> NewHandler(const Queues& queues) {
  std::vector<receiver::HandlerPtr<Message>> branches;
  for (auto branch : {Branch(&doorslocked::Convert, queues.doorslocked), Branch(&nearstop::Convert, queues.nearstop),
                      Branch(&speed::Convert, queues.speed)}) {
    if (branch) branches.push_back(std::move(branch));
  }
  return receiver::handlers::UnmarshalProto<Message>(kAddress, receiver::Parallel<Message>(std::move(branches)));
}

std::shared_ptr<const IntakeStatus> Start(const core::Context& ctx, core::TaskGroup& tasks, bool enabled,
                                          const std::shared_ptr<qvamqp::Connection>& connection, const Queues& queues,
                                          core::Clock& clock) {
  const structlog::Entry logger = logging::ContextLogger(ctx).With("hal", "dako_tcms");
  if (!enabled) {
    logger.Warn("DAKO TCMS HAL is disabled.");
    return nullptr;
  }
  if (!connection) {
    // Nothing could ever arrive: say so once instead of failing on every receive.
    logger.Warn("Cannot start DAKO TCMS HAL: there is no AMQP connection.");
    return nullptr;
  }
  logger.Info("Starting DAKO TCMS HAL...");
  const std::pair<const char*, bool> kinds[] = {
      {"doorslocked", queues.doorslocked != nullptr},
      {"nearstop", queues.nearstop != nullptr},
      {"speed", queues.speed != nullptr},
  };
  for (const auto& [kind, queued] : kinds) {
    if (!queued) logger.With("measurements", kind).Info("TCMS measurements of this kind are not queued: nothing reads them.");
  }
  auto status = std::make_shared<IntakeStatus>();
  receiver::NewReceiver(kReceiverName, kAddress, connection, Counted(status, clock, NewHandler(queues)))
      ->Start(logging::ContextWithLogger(ctx, logger), tasks);
  return status;
}

}  // namespace nav::hal::dako_tcms
