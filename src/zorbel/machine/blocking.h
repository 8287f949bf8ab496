// Runs blocking work (file system calls) on the runtime's pool for blocking
// work and resumes the awaiting coroutine with its result.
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

// `job` returns a Result<T>. A job lost by the pool (it threw) fails with the
// I/O error "background task failed".
// The job is queued before the coroutine starts; only the receiving side
// lives in the coroutine frame (g++ 12 mishandles structured bindings and
// capturing temporaries inside coroutines, so neither appears in one).
template <typename R>
boost::asio::awaitable<R> await_blocking(mirvane::base::OneShotReceiver<R> rx) {
  std::optional<R> got = co_await rx.async_receive(boost::asio::use_awaitable);
  if (!got) co_return R(mirvane::base::Error("background task failed"));
  co_return std::move(*got);
}

template <typename F>
auto run_blocking(F job) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto channel = mirvane::base::make_oneshot<R>();
  mirvane::base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(channel.first)]() mutable { tx.send(job()); });
  return await_blocking<R>(std::move(channel.second));
}

}  // namespace zorbel
