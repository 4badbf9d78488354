// The KESTO TCMS client: polls the TCMS's SNMP agent for the train speed and puts each valid reading
// on the speed queue (speed.h). Runs only when its configuration is enabled.
//
// Threads: StartClient returns at once; the polling runs on a task of its own ("KestoTCMSClient",
// under the fault guard) until `ctx` is cancelled. A resolution failure (MIB directory, module or
// symbol missing) ends that task for the life of the process after one error line; there is no
// restart. The returned status shows how the polling goes (stopped, with the error, after such a
// failure).
#pragma once

#include <memory>

#include "internal/hal/kesto_tcms/speed.h"
#include "pkg/easysnmp/poll_status.h"
#include "libs/core/clock.h"
#include "libs/core/context.h"
#include "pkg/easysnmp/config.h"

namespace nav::hal::kesto_tcms {

// Logs "KESTO TCMS client is disabled." when `config` is not enabled; otherwise "Starting KESTO TCMS
// client." and starts the polling task with its own copy of `config`, and returns its status (null
// when disabled).
std::shared_ptr<const easysnmp::PollStatus> StartClient(const core::Context& ctx, const easysnmp::Config& config, model::speed::MeasurementQueue queue,
                 core::Clock& clock = core::SystemClock());

}  // namespace nav::hal::kesto_tcms
