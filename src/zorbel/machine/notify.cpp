#include "zorbel/machine/notify.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zorbel {

namespace asio = boost::asio;

asio::awaitable<bool> Notify::Waiter::wait_until(std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto r = co_await (ch_.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                     timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  co_return r.index() == 0;
}

asio::awaitable<void> Notify::Waiter::wait() {
  co_await ch_.async_receive(asio::as_tuple(asio::use_awaitable));
}

void Notify::Waiter::fire() { ch_.try_send(boost::system::error_code{}); }

std::shared_ptr<Notify::Waiter> Notify::subscribe(asio::any_io_executor ex) {
  auto w = std::make_shared<Waiter>(std::move(ex));
  std::lock_guard lock(mu_);
  // Readers that gave up (a timed-out poll) leave an expired entry behind;
  // drop those now and then so a long silent run does not grow the list.
  if (waiters_.size() >= 64)
    std::erase_if(waiters_, [](const std::weak_ptr<Waiter>& x) { return x.expired(); });
  waiters_.push_back(w);
  return w;
}

void Notify::notify_all() {
  std::vector<std::weak_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mu_);
    woken.swap(waiters_);
  }
  for (auto& weak : woken)
    if (auto w = weak.lock()) w->fire();
}

asio::awaitable<void> CancelSignal::wait() {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto w = changed_.subscribe(ex);
    if (is_set()) co_return;
    co_await w->wait();
  }
}

}  // namespace zorbel
