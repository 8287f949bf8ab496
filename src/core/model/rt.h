// Running work on the process-wide runtime from code that does not belong
// to it (the UI thread, the hub's thread).
//
//   auto r = co_await rt_spawn([] { return slow_call(); }).async_wait(asio::use_awaitable);
//   if (!r) { /* the job died without a result */ }
//
//   co_await rt_sleep(std::chrono::seconds(1), asio::use_awaitable);
#pragma once

#include "base/oneshot.h"
#include "base/result.h"
#include "base/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

namespace mirvane::core {

// The pending result of a blocking job. Awaited once, on any executor; it
// yields the job's result, or nullopt when the job died without one (it
// threw). Dropping it does not stop the job; its result is then discarded.
template <typename R>
class Spawned {
 public:
  explicit Spawned(base::OneShotReceiver<R> rx) : rx_(std::move(rx)) {}

  template <typename Token>
  auto async_wait(Token&& token) {
    return rx_.async_receive(std::forward<Token>(token));
  }
  // Blocks the calling thread until the job ends.
  std::optional<R> wait() { return rx_.wait(); }

 private:
  base::OneShotReceiver<R> rx_;
};

// Queues `job` on the runtime's pool for blocking work and returns at once.
// The job always runs to its end.
template <typename F>
auto rt_spawn(F job) -> Spawned<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto [tx, rx] = base::make_oneshot<R>();
  base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(tx)]() mutable { tx.send(job()); });
  return Spawned<R>(std::move(rx));
}

// Waits `duration` on the runtime's timer. Completes (with no value) when
// the time has passed, or early if the timer task was lost.
template <typename Token>
auto rt_sleep(std::chrono::nanoseconds duration, Token&& token) {
  auto [tx, rx] = base::make_oneshot<base::Unit>();
  auto ex = base::agent_runtime().executor();
  boost::asio::co_spawn(
      ex,
      [ex, duration, tx = std::move(tx)]() mutable -> boost::asio::awaitable<void> {
        boost::asio::steady_timer timer(ex, duration);
        boost::system::error_code ec;
        co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        tx.send(base::Unit{});
      },
      boost::asio::detached);
  return boost::asio::async_initiate<Token, void()>(
      [](auto handler, base::OneShotReceiver<base::Unit> rx) {
        auto rxp = std::make_shared<base::OneShotReceiver<base::Unit>>(std::move(rx));
        auto ex = boost::asio::get_associated_executor(handler);
        rxp->async_receive(boost::asio::bind_executor(
            ex, [rxp, h = std::move(handler)](std::optional<base::Unit>) mutable {
              std::move(h)();
            }));
      },
      token, std::move(rx));
}

}  // namespace mirvane::core
