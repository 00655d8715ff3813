// The waiting channel and the never-waiting ring between threads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "tessaline-core/util/bounded_ring.hpp"
#include "tessaline-core/util/channel.hpp"

namespace tu = tessaline_core::util;

TEST(Channel, EmptyAndSenderGoneAreToldApart) {
  auto [tx, rx] = tu::channel<std::string>();
  EXPECT_TRUE(std::holds_alternative<tu::ChannelEmpty>(rx.try_recv()));
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  {
    auto gone = std::move(tx);  // dropping the sender disconnects, after what it sent
  }
  // The result tells a value, an empty channel and a disconnected one apart. "a" leaves through
  // try_recv and "b" through recv, so both calls drain one queue in order.
  auto first = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  EXPECT_EQ(std::get<std::string>(first), "a");
  EXPECT_EQ(rx.recv(), std::optional<std::string>("b"));
  EXPECT_TRUE(std::holds_alternative<tu::ChannelDisconnected>(rx.try_recv()));
  EXPECT_EQ(rx.recv(), std::nullopt);  // does not wait once disconnected
}

TEST(Channel, AWaitingReceiverWakesForAValueOrTheSendersEnd) {
  auto [tx, rx] = tu::channel<int>();
  std::optional<int> got, after;
  // got and after are written by the thread and read only after join(), which orders the accesses.
  std::thread t([&, r = std::move(rx)]() mutable {
    got = r.recv();
    after = r.recv();
  });
  // The pause makes it likely that recv() is already waiting when 7 is sent; the result is the
  // same if it is not.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  tx.send(7);
  { auto gone = std::move(tx); }
  t.join();
  EXPECT_EQ(got, 7);
  EXPECT_EQ(after, std::nullopt);
}

TEST(Channel, SendingFailsOnceTheReceiverIsGoneAndRecvUntilTimesOut) {
  auto [tx, rx] = tu::channel<int>();
  const auto start = std::chrono::steady_clock::now();
  // The sender still exists, so nullopt here can only mean the time ran out.
  EXPECT_EQ(rx.recv_until(start + std::chrono::milliseconds(2)), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(BoundedRing, AFullRingRefusesAndKeepsOrder) {
  tu::BoundedRing<std::string, 4> ring;
  for (int i = 0; i < 4; ++i) {
    std::string s = std::to_string(i);
    EXPECT_TRUE(ring.push(s));
  }
  std::string extra = "x";
  EXPECT_FALSE(ring.push(extra));
  // A refused push leaves its argument untouched, so the caller still holds the value and can push
  // it again, as happens below.
  EXPECT_EQ(extra, "x");
  std::string out;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, std::to_string(i));
  }
  EXPECT_FALSE(ring.pop(out));
  EXPECT_TRUE(ring.push(extra));  // wrapped around
  ASSERT_TRUE(ring.pop(out));
  EXPECT_EQ(out, "x");
}
