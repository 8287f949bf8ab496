// Runs one job per item at the same time inside the calling task's wait,
// and returns when every job has ended.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <vector>

namespace mirvane::core::peer {

template <class Item, class Job>
boost::asio::awaitable<void> all_at_once(std::vector<Item> items, Job job) {
  namespace asio = boost::asio;
  if (items.empty()) co_return;
  auto ex = co_await asio::this_coro::executor;
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto done = std::make_shared<Done>(ex, items.size());
  for (auto& item : items)
    asio::co_spawn(
        ex,
        [](Job job, Item item, std::shared_ptr<Done> done) -> asio::awaitable<void> {
          co_await job(std::move(item));
          done->try_send(boost::system::error_code{});
        }(job, std::move(item), done),
        asio::detached);
  for (std::size_t i = 0; i < items.size(); ++i)
    (void)co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace mirvane::core::peer
