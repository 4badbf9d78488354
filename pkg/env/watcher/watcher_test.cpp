#include "pkg/env/watcher/watcher.h"

#include <gtest/gtest.h>

#include <mutex>

#include "libs/core/channel.h"
#include "pkg/env/scoped_env.h"
#include "pkg/env/watcher/testing_dir.h"
#include "pkg/env/watcher/testing_keep.h"

namespace nav::env::watcher {
namespace {

using namespace std::chrono_literals;

// Every notification as "entry:NAME=value,...", in the order the entries were told.
class Recorder {
 public:
  UpdateFunc For(const std::string& entry) {
    return [calls = calls_, entry](const Changes& changes) {
      std::string text = entry + ":";
      for (const auto& [name, value] : changes) text += name + "=" + value + ",";
      calls->TrySend(text);
    };
  }
  std::string Next() { return calls_->RecvFor(core::Context::Background(), 5s).value_or("<nothing>"); }

 private:
  core::ChannelPtr<std::string> calls_ = core::MakeChannel<std::string>(64);
};

class WatcherTest : public ::testing::Test {
 protected:
  void TearDown() override { cancel_(); }

  void StartWatcher(Watcher& watcher) { watcher.Start(ctx_, 1s); }
  void Tick() {
    while (clock_.Tickers() == 0) std::this_thread::yield();
    clock_.Advance(1s);
  }

  // The watcher task is detached and may still be finishing a step when a test ends.
  core::FakeClock& clock_ = testing::KeptForTheProcess<core::FakeClock>();
  core::Context ctx_;
  core::CancelFunc cancel_;
  Recorder recorder_;
  ScopedEnv env_;

  void SetUp() override { std::tie(ctx_, cancel_) = core::WithCancel(core::Context::Background()); }
};

TEST_F(WatcherTest, RejectsKeysThatCannotBeVariableNames) {
  Watcher watcher{structlog::Entry()};
  for (std::string key : {"", "A B", "A=B", "A.B", "*X"}) {
    core::Error err = watcher.Observe({"OK_1", key}, recorder_.For("x"));
    ASSERT_TRUE(err) << key;
    EXPECT_EQ(err.Text(), "invalid key");
  }
  EXPECT_FALSE(watcher.Observe({"NAV-1_a"}, recorder_.For("x")));
  EXPECT_FALSE(watcher.Observe({"*"}, recorder_.For("x")));
}

TEST_F(WatcherTest, ValuesAtStartAreKnownAndChangesGoToTheAllEntryFirstThenToTheirObservers) {
  env_.Set("WATCHER_TEST_A", "1").Unset("WATCHER_TEST_B").Unset("WATCHER_TEST_C");
  Watcher watcher{structlog::Entry(), clock_};
  ASSERT_FALSE(watcher.Observe({"WATCHER_TEST_C"}, recorder_.For("c")));
  ASSERT_FALSE(watcher.Observe({"WATCHER_TEST_B", "WATCHER_TEST_A"}, recorder_.For("ab")));
  ASSERT_FALSE(watcher.Observe({"*"}, recorder_.For("all")));
  StartWatcher(watcher);

  env_.Set("WATCHER_TEST_B", "2");
  Tick();
  EXPECT_EQ(recorder_.Next(), "all:WATCHER_TEST_B=2,");  // A was already 1 at start: no change
  EXPECT_EQ(recorder_.Next(), "ab:WATCHER_TEST_B=2,");

  env_.Unset("WATCHER_TEST_A").Set("WATCHER_TEST_C", "3");
  Tick();
  EXPECT_EQ(recorder_.Next(), "all:WATCHER_TEST_A=,WATCHER_TEST_C=3,");
  EXPECT_EQ(recorder_.Next(), "ab:WATCHER_TEST_A=,");
  EXPECT_EQ(recorder_.Next(), "c:WATCHER_TEST_C=3,");

}

TEST_F(WatcherTest, TheOverridesFileWinsOverTheEnvironmentUntilItDropsTheName) {
  env_.Set("WATCHER_TEST_LEVEL", "warn").Unset("WATCHER_TEST_OTHER");
  testing::TempDir dir("env-watcher");
  const std::string path = dir.File("overrides.env", "WATCHER_TEST_LEVEL=debug\n");
  Watcher watcher{structlog::Entry(), clock_};
  ASSERT_FALSE(watcher.Observe({"WATCHER_TEST_LEVEL"}, recorder_.For("level")));
  watcher.SetOverrides({{"WATCHER_TEST_LEVEL", "debug"}});
  ASSERT_FALSE(watcher.WatchFile(path, "WATCHER_TEST_LEVEL=debug\n"));
  StartWatcher(watcher);

  dir.File("overrides.env", "# only unrelated names\nUNRELATED=1\nWATCHER_TEST_LEVEL=trace\n");
  EXPECT_EQ(recorder_.Next(), "level:WATCHER_TEST_LEVEL=trace,");

  dir.File("overrides.env", "UNRELATED=2\n");  // dropped: the environment's value is current again
  EXPECT_EQ(recorder_.Next(), "level:WATCHER_TEST_LEVEL=warn,");

  env_.Unset("WATCHER_TEST_LEVEL");
  dir.File("overrides.env", "UNRELATED=3\n");
  EXPECT_EQ(recorder_.Next(), "level:WATCHER_TEST_LEVEL=,");
}

}  // namespace
}  // namespace nav::env::watcher
