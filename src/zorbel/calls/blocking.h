// Awaiting a blocking job on the runtime's pool for blocking work.
#pragma once

#include "base/oneshot.h"
#include "base/result.h"
#include "base/runtime.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace zorbel {

template <typename R>
boost::asio::awaitable<std::optional<R>> await_blocking_result(
    mirvane::base::OneShotReceiver<R> rx) {
  co_return co_await rx.async_receive(boost::asio::use_awaitable);
}

template <typename R>
boost::asio::awaitable<R> await_blocking_result_or_error(mirvane::base::OneShotReceiver<R> rx) {
  std::optional<R> got = co_await rx.async_receive(boost::asio::use_awaitable);
  if (!got) co_return R(mirvane::base::Error("background task failed"));
  co_return std::move(*got);
}

// Runs `job` on the blocking pool; gives its result, or none when the job
// died without one. Not a coroutine itself: g++ 12 destroys a lambda's
// captures twice when the lambda is a coroutine's by-value parameter, so
// the job is handed to the pool before any coroutine frame exists.
template <typename F>
boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_blocking(F job) {
  using R = std::invoke_result_t<F&>;
  auto [tx, rx] = mirvane::base::make_oneshot<R>();
  mirvane::base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(tx)]() mutable { tx.send(job()); });
  return await_blocking_result<R>(std::move(rx));
}

// The same for a job that returns a Result: a job that died without one
// gives the error "background task failed". A caller that is a coroutine
// names the job before awaiting it (a lambda temporary inside a co_await
// expression is destroyed twice by g++ 12).
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking_result(F job) {
  using R = std::invoke_result_t<F&>;
  auto [tx, rx] = mirvane::base::make_oneshot<R>();
  mirvane::base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(tx)]() mutable { tx.send(job()); });
  return await_blocking_result_or_error<R>(std::move(rx));
}

}  // namespace zorbel
