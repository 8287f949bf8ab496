/*
 * Lets coroutines wait for a number to pass a bound: each waiter queues a one-slot channel, and a
 * store empties the queue and rings every channel that was in it.
 */
#include "base/net/asio_names.h"
#include "core/links/live/cursor_watch.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

using namespace asio::experimental::awaitable_operators;

std::uint64_t CursorWatch::get() const {
  std::lock_guard lock(mu_);
  return value_;
}

void CursorWatch::set(std::uint64_t value) {
  std::list<std::shared_ptr<Bell>> woken;
  {
    std::lock_guard lock(mu_);
    value_ = value;
    woken.swap(waiters_);
  }
  // Rung after the lock is dropped; the slot keeps a ring sent before its waiter starts to
  // receive.
  for (auto& b : woken) b->try_send(boost::system::error_code{});
}

asio::awaitable<void> CursorWatch::wait_above(std::uint64_t seen, std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  auto bell = std::make_shared<Bell>(ex, 1);
  {
    std::lock_guard lock(mu_);
    if (value_ > seen) co_return;
    waiters_.push_back(bell);
  }
  asio::steady_timer timer(ex, limit);
  // Any store ends the wait, even one that leaves the value at or below `seen`, so the caller must
  // read it again.
  co_await (bell->async_receive(asio::as_tuple(asio::use_awaitable)) ||
            timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  std::lock_guard lock(mu_);
  waiters_.remove(bell);
}

}  // namespace mirvane::core
