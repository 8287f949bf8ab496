// Awaiting one blocking job of the links layer on the runtime's pool.
#pragma once

#include "base/oneshot.h"
#include "base/result.h"
#include "base/runtime.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>

namespace mirvane::core {

// Runs `job` on the blocking pool and gives its result; the runtime's
// workers only wait. A job that ends without a result gives an error.
template <class T>
boost::asio::awaitable<base::Result<T>> on_blocking_pool(std::function<base::Result<T>()> job) {
  auto [tx, rx] = base::make_oneshot<base::Result<T>>();
  base::agent_runtime().spawn_blocking(
      [tx = std::move(tx), job = std::move(job)]() mutable { tx.send(job()); });
  auto outcome = co_await rx.async_receive(boost::asio::use_awaitable);
  if (!outcome) co_return base::Error("the blocking job ended without a result");
  co_return std::move(*outcome);
}

}  // namespace mirvane::core
