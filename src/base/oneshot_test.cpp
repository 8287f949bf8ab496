#include "base/oneshot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace mirvane::base {
namespace {

TEST(OneShot, ValueCrossesThreads) {
  auto [tx, rx] = make_oneshot<std::unique_ptr<int>>();
  std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send(std::make_unique<int>(5))); });
  auto v = rx.wait();
  t.join();
  ASSERT_TRUE(v && *v);
  EXPECT_EQ(**v, 5);
}

TEST(OneShot, SenderGoneWithoutValueIsLost) {
  auto [tx, rx] = make_oneshot<int>();
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.wait(), std::nullopt);
}

TEST(OneShot, SendToAReleasedReceiverFails) {
  auto [tx, rx] = make_oneshot<int>();
  EXPECT_FALSE(tx.receiver_gone());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_FALSE(tx.send(1));
}

TEST(OneShot, AsyncReceiveBeforeAndAfterTheValue) {
  boost::asio::io_context io;
  auto [tx1, rx1] = make_oneshot<int>();
  auto [tx2, rx2] = make_oneshot<int>();
  auto [tx3, rx3] = make_oneshot<int>();
  tx1.send(1);  // ready before anyone waits
  std::vector<std::optional<int>> got;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        got.push_back(co_await rx1.async_receive(boost::asio::use_awaitable));
        got.push_back(co_await rx2.async_receive(boost::asio::use_awaitable));
        got.push_back(co_await rx3.async_receive(boost::asio::use_awaitable));
      },
      boost::asio::detached);
  std::thread t([tx2 = std::move(tx2), tx3 = std::move(tx3)]() mutable {
    tx2.send(2);
    auto drop = std::move(tx3);
  });
  io.run();  // returns only once all three completed
  t.join();
  EXPECT_EQ(got, (std::vector<std::optional<int>>{1, 2, std::nullopt}));
}

// The loop a handler waits on may go away before the value comes (a loop
// destroyed while a blocking job it started still runs): the handler goes
// with the loop, and a later send or drop of the sender touches nothing of
// it. Each order of the loop's end and the sender's send or drop, the
// sender on this thread or on another one racing the loop's end.
TEST(OneShot, ALoopThatGoesFirstTakesItsWaitingHandlerWithIt) {
  enum class Order { send_then_end, end_then_send, end_then_drop, send_while_ending, drop_while_ending };
  struct Case {
    const char* name;
    Order order;
    int rounds;
  };
  const Case cases[] = {
      {"sent, then the loop ends before it runs the handler", Order::send_then_end, 1},
      {"the loop ends, then the value is sent", Order::end_then_send, 1},
      {"the loop ends, then the sender is dropped", Order::end_then_drop, 1},
      {"sent on another thread while the loop ends", Order::send_while_ending, 200},
      {"dropped on another thread while the loop ends", Order::drop_while_ending, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < c.rounds; ++round) {
      auto io = std::make_unique<boost::asio::io_context>();
      auto [tx, rx] = make_oneshot<std::unique_ptr<int>>();
      auto resumed = std::make_shared<std::atomic<bool>>(false);
      boost::asio::co_spawn(
          *io,
          [rx = std::move(rx), resumed]() mutable -> boost::asio::awaitable<void> {
            (void)co_await rx.async_receive(boost::asio::use_awaitable);
            resumed->store(true);
          },
          boost::asio::detached);
      io->poll();  // the coroutine now waits
      std::atomic<bool> go{false};
      std::thread other;
      switch (c.order) {
        case Order::send_then_end:
          EXPECT_TRUE(tx.send(std::make_unique<int>(1)));
          io.reset();
          break;
        case Order::end_then_send:
          io.reset();
          // The waiting coroutine, which held the receiver, went with it.
          EXPECT_FALSE(tx.send(std::make_unique<int>(1)));
          break;
        case Order::end_then_drop:
          io.reset();
          { auto drop = std::move(tx); }
          break;
        case Order::send_while_ending:
        case Order::drop_while_ending: {
          const bool send = c.order == Order::send_while_ending;
          other = std::thread([&go, send, tx = std::move(tx)]() mutable {
            while (!go.load()) std::this_thread::yield();
            if (send) (void)tx.send(std::make_unique<int>(1));
          });
          go.store(true);
          io.reset();
          other.join();
          break;
        }
      }
      EXPECT_FALSE(resumed->load());
    }
  }
}

// A wait started on a pool while its value is sent from another thread:
// the send may resume the coroutine on another of the pool's threads while
// the wait is still being started, and every value arrives once.
TEST(OneShot, AValueSentWhileItsWaitStartsOnAPoolArrivesOnce) {
  boost::asio::thread_pool pool(4);
  constexpr int kRounds = 500;
  std::atomic<int> got{0};
  for (int i = 0; i < kRounds; ++i) {
    auto [tx, rx] = make_oneshot<int>();
    std::atomic<bool> go{false};
    std::thread sender([&go, tx = std::move(tx)]() mutable {
      while (!go.load()) std::this_thread::yield();
      (void)tx.send(1);
    });
    boost::asio::co_spawn(
        pool,
        [rx = std::move(rx), &got, &go]() mutable -> boost::asio::awaitable<void> {
          go.store(true);
          auto v = co_await rx.async_receive(boost::asio::use_awaitable);
          if (v) got.fetch_add(1);
        },
        boost::asio::detached);
    sender.join();
  }
  pool.join();
  EXPECT_EQ(got.load(), kRounds);
}

}  // namespace
}  // namespace mirvane::base
