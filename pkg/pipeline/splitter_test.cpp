/*
 * Runs splitters over int queues and checks construction errors, copying order, absent outputs,
 * throttling and stopping. The fan-out task is observed through its queues, so reads have a time
 * limit: two seconds where an item is expected, 50 ms where none should come.
 */
#include "pkg/pipeline/splitter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nav::pipeline {
namespace {

using namespace std::chrono_literals;
using Queue = core::ChannelPtr<int>;

// The limit turns a lost item into an empty optional and a failed comparison instead of a test
// that hangs.
std::optional<int> Receive(const Queue& queue) { return queue->RecvFor(core::Context::Background(), 2s); }

TEST(SplitterTest, ConstructionErrors) {
  auto unnamed = NewSplitter<int>("");
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error().Text(), "name cannot be an empty string");

  auto splitter = *NewSplitter<int>("Speed");
  EXPECT_EQ(splitter->Start().Text(), "input channel cannot be nil");
}

TEST(SplitterTest, CopiesToPresentOutputsInOrderSkippingAbsentOnes) {
  auto splitter = *NewSplitter<int>("Nearstop");
  Queue input = core::MakeChannel<int>(10), first = core::MakeChannel<int>(10), last = core::MakeChannel<int>(10);
  splitter->SetInput(input);
  splitter->SetOutput({first, nullptr, last});
  ASSERT_FALSE(splitter->Start());
  for (int i = 1; i <= 3; ++i) ASSERT_FALSE(input->Send(core::Context::Background(), i));
  // Each queue has room for all three items, so the order of reading here cannot stall the task.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(Receive(first), i);
    EXPECT_EQ(Receive(last), i);
  }
  // The null output stays in the list and is counted; it is skipped only when items are sent.
  EXPECT_EQ(splitter->GetOutputs().size(), 3u);
  splitter->Stop();
}

TEST(SplitterTest, AllOutputsAbsentDiscardsItems) {
  auto splitter = *NewSplitter<int>("GNSS Antenna State");
  Queue input = core::MakeChannel<int>(1);
  splitter->SetInput(input);
  splitter->SetOutput({nullptr, nullptr});
  ASSERT_FALSE(splitter->Start());
  // The capacity-1 input only takes all of these if the splitter keeps consuming.
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(input->Send(core::Context::Background(), i));
  splitter->Stop();
}

TEST(SplitterTest, FullOutputThrottlesEveryConsumer) {
  auto splitter = *NewSplitter<int>("Speed");
  Queue input = core::MakeChannel<int>(5), stuck = core::MakeChannel<int>(1), other = core::MakeChannel<int>(10);
  splitter->SetInput(input);
  splitter->SetOutput({stuck, other});
  ASSERT_FALSE(splitter->Start());
  // Item 0 fills the single place in `stuck` and goes on to `other`. Item 1 then blocks at
  // `stuck`, which comes first in output order, and item 2 stays in the input.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(input->Send(core::Context::Background(), i));

  EXPECT_EQ(Receive(other), 0);
  // Item 1 waits for room in `stuck`, so `other` receives nothing more.
  EXPECT_FALSE(other->RecvFor(core::Context::Background(), 50ms));
  EXPECT_EQ(Receive(stuck), 0);
  // Taking item 0 made room, so item 1 enters `stuck` and only then reaches `other`.
  EXPECT_EQ(Receive(stuck), 1);
  EXPECT_EQ(Receive(other), 1);
  splitter->Stop();
}

TEST(SplitterTest, StopEndsTheTaskAndLeavesLaterItemsInTheInput) {
  auto splitter = *NewSplitter<int>("Speed");
  Queue input = core::MakeChannel<int>(5), output = core::MakeChannel<int>(5);
  splitter->SetInput(input);
  splitter->SetOutput({output});
  ASSERT_FALSE(splitter->Start());
  splitter->Stop();
  // Give the task a moment to see the stop signal; it waits for input, so it ends at once.
  std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(input->Send(core::Context::Background(), 7));
  EXPECT_FALSE(output->RecvFor(core::Context::Background(), 50ms));
  // Item 7 is still queued, which shows that the task ended rather than took the item and dropped
  // it.
  EXPECT_EQ(input->Size(), 1u);
}

}  // namespace
}  // namespace nav::pipeline
