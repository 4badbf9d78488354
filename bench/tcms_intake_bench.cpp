// The DAKO TCMS intake on Proton's example intermediary on loopback (NAV_TEST_AMQP_URL): the time
// from publishing one RollingStockInformation until its doors-locked measurements are on the
// doors-locked queue, one message at a time. This is the part of "TCMS message published ->
// doors-locked message delivered" before the doors-locked flow (bench/tcms-e2e/run measures all of it).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/latency.h"
#include "internal/hal/dako_tcms/dako_tcms.h"
#include "libs/qvamqp/message_builder.h"
#include "libs/qvamqp/shared_broker_testing.h"
#include "pkg/panichelper/panichelper.h"
#include "pkg/proto_helper/amqp.h"
#include "pkg/proto_helper/timestamp.h"

namespace {

using namespace std::chrono_literals;
namespace dako_tcms = nav::hal::dako_tcms;

// Doors, near stop and two cabin speeds measured at `time`, as the TCMS sends them.
qvamqp::Message TCMSMessage(std::chrono::system_clock::time_point time) {
  ulp_rtm_dako_interface::RollingStockInformation info;
  qel::common::Metadata measured;
  *measured.mutable_time_of_measurement() = nav::proto_helper::ToTimestamp(time);
  *info.mutable_doors()->mutable_metadata() = measured;
  info.mutable_doors()->set_door_left_unlocked(false);
  info.mutable_doors()->set_door_right_unlocked(false);
  *info.mutable_near_stop()->mutable_metadata() = measured;
  info.mutable_near_stop()->set_velocity_threshold_door_less_than_5_kmph(false);
  for (uint32_t cabin : {1u, 2u}) {
    auto* speed = info.add_speeds();
    *speed->mutable_metadata() = measured;
    speed->set_cabin(cabin);
    speed->set_value_km_h(80);
  }
  auto body = nav::proto_helper::EncodeAMQPBody(info);
  return *qvamqp::NewMessageBuilder()
              .WithTo(dako_tcms::kAddress)
              .WithSubject(dako_tcms::kAddress)
              .WithBody(body->text, body->content_type)
              .Build();
}

void BM_PublishedToDoorsLockedQueue(benchmark::State& state) {
  if (qvamqp::testing::SharedBrokerURL().empty()) {
    state.SkipWithError("NAV_TEST_AMQP_URL is not set");
    return;
  }
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  core::TaskGroup tasks;
  auto connection = qvamqp::testing::ConnectSharedBroker(ctx, tasks, nav::panichelper::GoInGroup, 500ms);
  if (!connection.ok()) {
    state.SkipWithError(connection.error().Text().c_str());
    return;
  }
  dako_tcms::Queues queues{
      core::MakeChannel<nav::tracing::Envelope<std::vector<nav::model::doorslocked::Measurement>>>(100),
      core::MakeChannel<nav::tracing::Envelope<nav::model::nearstop::Measurement>>(100),
      core::MakeChannel<nav::tracing::Envelope<nav::model::speed::Measurement>>(20)};
  dako_tcms::Start(ctx, tasks, true, *connection, queues);

  auto time = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  nav::bench::MeasureLatency(state, [&]() -> core::Error {
    while (queues.nearstop->TryRecv() || queues.speed->TryRecv()) {
    }
    time += 1ms;
    if (core::Error err = (*connection)->Send(ctx, "bench tcms", dako_tcms::kAddress, TCMSMessage(time))) return err;
    // Messages left on the topic by earlier runs come first.
    for (;;) {
      auto doors = queues.doorslocked->RecvFor(ctx, 5s);
      if (!doors) return core::New("no doors-locked measurement within 5 s");
      if (doors->Data().at(0).TimeOfMeasurement == time) return {};
    }
  });
  cancel();
  (*connection)->Close();
  tasks.WaitFor(10s);
}
BENCHMARK(BM_PublishedToDoorsLockedQueue)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
