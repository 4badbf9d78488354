// The DAKO TCMS intake: receives the TCMS's rolling-stock information over AMQP and turns every
// message into doors-locked, near-stop and speed measurements on the service's queues.
//
// One receiver task (registered in the task group, ending with the context) decodes each message
// and runs three branches at once, doors, near stop and speed: convert, wrap in an envelope, put on
// the queue, waiting while the queue is full. A branch whose queue is absent (nothing reads it) is
// left out, so that nothing fills a queue without a reader. A conversion that fails is traced and
// stops only its own branch. Every message is counted in the intake's status (intake_status.h).
#pragma once

#include <memory>
#include <vector>

#include "dako/structs/rollingstock_information.pb.h"
#include "internal/hal/dako_tcms/intake_status.h"
#include "internal/model/doorslocked/queue.h"
#include "internal/model/nearstop/queue.h"
#include "internal/model/speed/queue.h"
#include "libs/core/channel.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "libs/core/task.h"
#include "libs/qvamqp/connection.h"
#include "pkg/receiver/handler.h"
#include "pkg/tracing/envelope.h"

namespace nav::hal::dako_tcms {

// Where the TCMS publishes, and the subject its messages carry.
inline constexpr char kAddress[] = "pubsub/kavo/onrsu/dakotcms/rollingstockinformation.v1";
// The receiver's AMQP link name and its name in logs and metrics.
inline constexpr char kReceiverName[] = "dako_tcms_hal";

// The queues the intake feeds; an absent (null) queue leaves its branch out.
struct Queues {
  model::doorslocked::MeasurementsQueue doorslocked;
  model::nearstop::MeasurementQueue nearstop;
  model::speed::MeasurementQueue speed;
};

// The handler chain of one received message: subject check and decoding of the rolling-stock
// information, then the branches of the present queues in parallel (doors, near stop, speed).
receiver::HandlerPtr<receiver::MessagePtr> NewHandler(const Queues& queues);

// Starts the intake when `enabled` and returns at once. Logs, with the field hal "dako_tcms",
// "DAKO TCMS HAL is disabled." when not enabled, one warning and nothing else without a connection,
// otherwise "Starting DAKO TCMS HAL..." and one line per measurement kind that is not queued.
// Returns the intake's status, its times on `clock`; null when the intake does not start.
std::shared_ptr<const IntakeStatus> Start(const core::Context& ctx, core::TaskGroup& tasks, bool enabled,
                                          const std::shared_ptr<qvamqp::Connection>& connection, const Queues& queues,
                                          core::Clock& clock = core::SystemClock());

}  // namespace nav::hal::dako_tcms
