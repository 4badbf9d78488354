#include "internal/hal/ccu/tcp_conn.h"

#include <gtest/gtest.h>

#include "internal/hal/ccu/ccu_testing.h"

namespace nav::hal::ccu {
namespace {

using namespace testing;

TEST(TCPConnTest, DialFailures) {
  const std::string closed = ClosedAddress();
  struct Case {
    std::string address;
    std::string want;  // pattern
  } cases[] = {
      {"127.0.0.1", "dial tcp: address 127.0.0.1: missing port in address"},
      {"ccu:", "dial tcp: address ccu:: missing port in address"},
      {"::1:8006", "dial tcp: address ::1:8006: too many colons in address"},
      {"[::1:8006", "dial tcp: address [::1:8006: missing ']' in address"},
      {"[::1]x:8006", "dial tcp: address [::1]x:8006: unexpected text after ']' in address"},
      {"127.0.0.1:notaport", "dial tcp: lookup 127.0.0.1: *"},
      {closed, "dial tcp " + closed + ": connect: connection refused"},
  };
  for (const auto& c : cases) {
    auto conn = TCPConn::Dial(core::Context::Background(), c.address, 1s);
    ASSERT_FALSE(conn.ok()) << c.address;
    EXPECT_TRUE(Matches(c.want, conn.error().Text())) << conn.error().Text();
  }
}

TEST(TCPConnTest, ReadsUntilTheDeadlineOrTheEnd) {
  FakeCCU ccu({[](const Peer& p) { p.Write("$GP"); }, [](const Peer& p) { p.Close(); }});
  auto conn = TCPConn::Dial(core::Context::Background(), ccu.Address(), 1s);
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  EXPECT_EQ((*conn)->RemoteAddr(), ccu.Address());
  char buf[16];
  (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + 2s);
  auto n = (*conn)->Read(buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string_view(buf, *n), "$GP");

  (*conn)->SetReadDeadline(std::chrono::steady_clock::now() + 50ms);
  n = (*conn)->Read(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().Is(ErrIOTimeout));
  EXPECT_EQ(n.error().Text(), fmt::format("read tcp {}->{}: i/o timeout", (*conn)->LocalAddr(), ccu.Address()));

  auto closed = TCPConn::Dial(core::Context::Background(), ccu.Address(), 1s);
  ASSERT_TRUE(closed.ok());
  n = (*closed)->Read(buf);
  ASSERT_TRUE(n.ok()) << n.error().Text();
  EXPECT_EQ(*n, 0u) << "the peer's close reads as the end of the stream";
}

TEST(TCPConnTest, CancellationEndsABlockedRead) {
  FakeCCU ccu({[](const Peer&) {}});
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  auto conn = TCPConn::Dial(ctx, ccu.Address(), 1s);
  ASSERT_TRUE(conn.ok());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  char buf[16];
  const auto start = std::chrono::steady_clock::now();
  auto n = (*conn)->Read(buf);  // no deadline: only the cancellation ends it
  canceller.join();
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().Is(core::ErrCanceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  auto again = TCPConn::Dial(ctx, ccu.Address(), 1s);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().Is(core::ErrCanceled)) << "no dialling once cancelled";
}

}  // namespace
}  // namespace nav::hal::ccu
