/*
 * Exercises the channel through its three ways of reading: polling, blocking with a limit, and
 * awaiting on an executor. The threaded tests subscribe before the sending thread starts, because
 * a value sent with no receiver is dropped. Their results do not depend on how the threads
 * interleave.
 */
#include "base/broadcast.h"

#include "base/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace mirvane::base {
namespace {

using namespace std::chrono_literals;
using B = Broadcast<int>;

// Gives -1 for no item or a Lagged one, so a wrong kind fails the check without an invalid
// std::get.
int value_of(const std::optional<B::Item>& item) {
  EXPECT_TRUE(item && item->index() == 0);
  return item && item->index() == 0 ? std::get<0>(*item) : -1;
}

TEST(Broadcast, EveryReceiverGetsEverySendFromItsSubscription) {
  B ch(8);
  EXPECT_EQ(ch.send(1), 0u);  // nobody listens: dropped
  auto a = ch.subscribe();
  EXPECT_EQ(ch.send(2), 1u);
  auto b = ch.subscribe();
  EXPECT_EQ(ch.send(3), 2u);
  EXPECT_EQ(value_of(a.try_recv()), 2);
  EXPECT_EQ(value_of(a.try_recv()), 3);
  EXPECT_FALSE(a.try_recv());
  EXPECT_EQ(value_of(b.try_recv()), 3);
  EXPECT_FALSE(b.try_recv());
}

TEST(Broadcast, ALaggingReceiverLearnsHowManyItMissedThenGoesOn) {
  B ch(4);
  auto slow = ch.subscribe();
  auto fast = ch.subscribe();
  // Ten sends into four places leave positions 6 to 9. The slow receiver still stands at position
  // 0, so it is told 6 were missed and resumes with the value 7.
  for (int i = 1; i <= 10; ++i) {
    ch.send(i);
    EXPECT_EQ(value_of(fast.try_recv()), i);
  }
  auto first = slow.try_recv();
  ASSERT_TRUE(first && first->index() == 1);
  EXPECT_EQ(std::get<1>(*first).missed, 6u);
  for (int i = 7; i <= 10; ++i) EXPECT_EQ(value_of(slow.try_recv()), i);
  EXPECT_FALSE(slow.try_recv());
}

TEST(Broadcast, AsyncReceiverWakesOnSendAndEndsWhenTheChannelGoes) {
  // Held by pointer so that the sending thread can destroy the channel while the receiver is still
  // reading.
  auto ch = std::make_unique<B>(16);
  auto rx = ch->subscribe();
  // Values read plus values reported missed: every send accounted for.
  auto task = [](B::Receiver& r) -> boost::asio::awaitable<uint64_t> {
    uint64_t seen = 0;
    int last = 0;
    while (auto item = co_await r.async_recv()) {
      if (item->index() == 1) {
        seen += std::get<1>(*item).missed;
        // Moves the expected value past the gap, so the order check below also holds after a lag.
        last += static_cast<int>(std::get<1>(*item).missed);
        continue;
      }
      EXPECT_EQ(std::get<0>(*item), last + 1);  // in order, no silent hole
      last = std::get<0>(*item);
      ++seen;
    }
    co_return seen;
  };
  // The coroutine takes rx by reference, so rx must outlive it.
  auto done = boost::asio::co_spawn(agent_runtime().executor(), task(rx), boost::asio::use_future);
  std::thread sender([&] {
    for (int i = 1; i <= 100; ++i) ch->send(i);
    // Closing after the last send lets the reader drain what is kept and then leave its loop.
    ch.reset();
  });
  sender.join();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), 100u);
}

TEST(Broadcast, BlockingReceiveWaitsForASend) {
  B ch(2);
  auto rx = ch.subscribe();
  std::thread t([&] { ch.send(42); });
  std::optional<B::Item> got;
  // The send may come before or during the wait; the value is kept either way. The tries add up to
  // about 60 seconds at most.
  for (int i = 0; i < 600 && !got; ++i) got = rx.recv(100ms);
  t.join();
  EXPECT_EQ(value_of(got), 42);
}

}  // namespace
}  // namespace mirvane::base
