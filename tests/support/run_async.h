// Test support: runs an awaitable on the process-wide runtime; run_async
// blocks the test thread until it finishes, start_async returns a handle
// whose get() does.
#pragma once

#include "base/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

namespace mirvane::testing {

template <typename T>
class Started {
 public:
  explicit Started(std::future<std::optional<T>> f) : f_(std::move(f)) {}
  // Can succeed only once: f_.get() empties the future, and waiting on it again is undefined. A
  // timeout neither cancels the task nor uses up the future, so a later call may still collect the
  // result.
  T get(std::chrono::seconds limit = std::chrono::seconds(120)) {
    if (f_.wait_for(limit) != std::future_status::ready)
      throw std::runtime_error("the task did not finish in time");
    // Rethrows an exception that escaped the task; otherwise the optional is filled, since both
    // wrappers return a value.
    return *f_.get();
  }
  // The zero wait only polls; a task that ended by throwing counts as ready too.
  bool ready() const { return f_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  std::future<std::optional<T>> f_;
};

template <typename T>
Started<T> start_async(boost::asio::awaitable<T> task) {
  // Results need not be default-constructible: carry them in an optional.
  auto wrapped = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  // The task is passed as a parameter so that it lives in the wrapper's coroutine frame; a lambda
  // capture would dangle once this function returns.
  return Started<T>(boost::asio::co_spawn(base::agent_runtime().executor(),
                                          wrapped(std::move(task)), boost::asio::use_future));
}

inline Started<bool> start_async(boost::asio::awaitable<void> task) {
  auto wrapped = [](boost::asio::awaitable<void> t) -> boost::asio::awaitable<std::optional<bool>> {
    co_await std::move(t);
    // Stands for completion, so Started needs no void case.
    co_return true;
  };
  return Started<bool>(boost::asio::co_spawn(base::agent_runtime().executor(),
                                             wrapped(std::move(task)), boost::asio::use_future));
}

template <typename T>
T run_async(boost::asio::awaitable<T> task,
            std::chrono::seconds limit = std::chrono::seconds(120)) {
  return start_async(std::move(task)).get(limit);
}

inline void run_async(boost::asio::awaitable<void> task,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
  start_async(std::move(task)).get(limit);
}

}  // namespace mirvane::testing
