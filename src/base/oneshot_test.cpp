#include "base/oneshot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mirvane::base
