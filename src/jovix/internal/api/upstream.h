// Runs one call of a channel client (an Asio coroutine over the gateway's
// HTTP client) to its end on the calling thread, as the blocking handlers
// need it. A request whose client goes away cancels the call.
#pragma once

#include "base/http/client.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>

namespace jovix::api {

// `make(http)` gives the coroutine; its result, or nothing when it threw.
template <typename Make>
auto run_upstream(std::stop_token stop, Make&& make)
    -> std::optional<typename decltype(make(std::declval<mirvane::base::http::Client>()))::value_type> {
  using T = typename decltype(make(std::declval<mirvane::base::http::Client>()))::value_type;
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::cancellation_signal cancel;
  {
    mirvane::base::http::Client http(io.get_executor());
    // Wrapped, as a spawned coroutine's result must have an empty value.
    auto wrapped = [](boost::asio::awaitable<T> call) -> boost::asio::awaitable<std::optional<T>> {
      co_return std::optional<T>(co_await std::move(call));
    };
    boost::asio::co_spawn(io, wrapped(make(http)),
                          boost::asio::bind_cancellation_slot(
                              cancel.slot(), [&out](std::exception_ptr e, std::optional<T> value) {
                                if (!e) out = std::move(value);
                              }));
    std::stop_callback on_stop(stop, [&io, &cancel] {
      boost::asio::post(io, [&cancel] { cancel.emit(boost::asio::cancellation_type::terminal); });
    });
    io.run();
  }
  return out;
}

// Waits `d` unless `stop` ends first; false when it did.
bool pause(std::stop_token stop, std::chrono::steady_clock::duration d);

}  // namespace jovix::api
