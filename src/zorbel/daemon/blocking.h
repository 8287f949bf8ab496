// Awaiting a blocking job on the runtime's pool for blocking work.
//
// g++ 12 destroys a temporary of a co_await expression twice: a lambda
// with owning captures written inside `co_await run_blocking(...)` in a
// coroutine has its captures freed twice. Callers name the job first
// (`auto job = [...] {...}; co_await run_blocking(std::move(job));`), or call
// run_blocking from a plain function. The job is queued by a plain function
// and only the receiving end enters a coroutine frame.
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

namespace blocking_detail {

template <typename R>
boost::asio::awaitable<std::optional<R>> receive(mirvane::base::OneShotReceiver<R> rx) {
  std::optional<R> got = co_await rx.async_receive(boost::asio::use_awaitable);
  co_return got;
}

template <typename R>
boost::asio::awaitable<R> receive_result(mirvane::base::OneShotReceiver<R> rx) {
  std::optional<R> got = co_await rx.async_receive(boost::asio::use_awaitable);
  if (!got) co_return R(mirvane::base::Error("background task failed"));
  co_return std::move(*got);
}

template <typename F>
auto queue(F job) {
  using R = std::invoke_result_t<F&>;
  auto channel = mirvane::base::make_oneshot<R>();
  mirvane::base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(channel.first)]() mutable { tx.send(job()); });
  return std::move(channel.second);
}

}  // namespace blocking_detail

// Runs `job` on the blocking pool; gives its result, or none when the job
// died without one.
template <typename F>
boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_blocking(F job) {
  return blocking_detail::receive(blocking_detail::queue(std::move(job)));
}

// The same for a job that returns a Result: a job that died without one
// gives the error "background task failed".
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking_result(F job) {
  return blocking_detail::receive_result(blocking_detail::queue(std::move(job)));
}

}  // namespace zorbel
