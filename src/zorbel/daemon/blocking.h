// Awaiting a blocking job on the runtime's pool for blocking work.
#pragma once

#include "base/oneshot.h"
#include "base/runtime.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace zorbel {

// Runs `job` on the blocking pool; gives its result, or none when the job
// died without one.
template <typename F>
boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_blocking(F job) {
  using R = std::invoke_result_t<F&>;
  auto [tx, rx] = mirvane::base::make_oneshot<R>();
  mirvane::base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(tx)]() mutable { tx.send(job()); });
  co_return co_await rx.async_receive(boost::asio::use_awaitable);
}

}  // namespace zorbel
