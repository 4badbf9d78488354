#include "internal/hal/ccu/link_status.h"

#include <gtest/gtest.h>

namespace nav::hal::ccu {
namespace {

using namespace std::chrono_literals;

TEST(LinkStatusTest, ReportsTheTaskAndItsConnection) {
  core::FakeClock clock;
  LinkStatus link;
  EXPECT_FALSE(link.Snapshot(clock.Now()).running);

  link.Started("127.0.0.1:8006");
  link.Connected();
  link.SentenceRead(clock.Now());
  LinkSnapshot up = link.Snapshot(clock.Now());
  EXPECT_TRUE(up.running);
  EXPECT_TRUE(up.connected);
  EXPECT_EQ(up.address, "127.0.0.1:8006");
  EXPECT_EQ(up.last_sentence, clock.Now());

  link.Disconnected();
  EXPECT_FALSE(link.Snapshot(clock.Now()).connected);
  link.Connected();
  link.Stopped();
  LinkSnapshot down = link.Snapshot(clock.Now());
  EXPECT_FALSE(down.running);
  EXPECT_FALSE(down.connected);
  EXPECT_EQ(down.last_sentence, up.last_sentence);  // the last sentence stays known
}

TEST(LinkStatusTest, CountsFailuresOfTheLastMinuteOnly) {
  core::FakeClock clock;
  LinkStatus link;
  EXPECT_FALSE(link.Snapshot(clock.Now()).last_sentence);
  link.ReadFailed(clock.Now());
  link.ConnectFailed(clock.Now());
  clock.Advance(30s);
  link.ReadFailed(clock.Now());
  link.ReadFailed(clock.Now());

  LinkSnapshot both = link.Snapshot(clock.Now());
  EXPECT_EQ(both.read_errors_last_minute, 3u);
  EXPECT_EQ(both.connect_failures_last_minute, 1u);

  clock.Advance(31s);  // the first failures are older than a minute now
  LinkSnapshot later = link.Snapshot(clock.Now());
  EXPECT_EQ(later.read_errors_last_minute, 2u);
  EXPECT_EQ(later.connect_failures_last_minute, 0u);

  clock.Advance(1min);
  EXPECT_EQ(link.Snapshot(clock.Now()).read_errors_last_minute, 0u);
}

}  // namespace
}  // namespace nav::hal::ccu
