// A time limit that abandons the work it bounds. The work runs as a task
// of its own; when the limit passes first, the caller goes on at once with
// nothing and the work is cancelled where it waits (Asio's terminal
// cancellation, seen by the work as error values, never as exceptions). It
// then ends on its own and its result is dropped. The work asks
// `abandoned()` before it records anything, so an abandoned attempt leaves
// no trace.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace mirvane::core::peer {

// True once the task this runs in was cancelled.
inline boost::asio::awaitable<bool> abandoned() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

namespace detail {

template <class T>
struct AbandonState {
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  explicit AbandonState(Strand s) : strand(s), timer(s), outcome(s, 2) {}
  Strand strand;
  boost::asio::steady_timer timer;
  boost::asio::cancellation_signal signal;
  bool finished = false;  // on the strand
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::shared_ptr<T>)> outcome;
};

template <class T>
boost::asio::awaitable<void> abandonable_work(std::shared_ptr<AbandonState<T>> s,
                                              boost::asio::awaitable<T> work) {
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  T done = co_await std::move(work);
  auto result = std::make_shared<T>(std::move(done));
  s->finished = true;
  s->timer.cancel();
  s->outcome.try_send(boost::system::error_code{}, std::move(result));
}

template <class T>
boost::asio::awaitable<void> abandon_timer(std::shared_ptr<AbandonState<T>> s) {
  auto [ec] = co_await s->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec || s->finished) co_return;
  s->outcome.try_send(boost::system::error_code{}, std::shared_ptr<T>{});
  s->signal.emit(boost::asio::cancellation_type::terminal);
}

}  // namespace detail

// `work`'s result, or none when `limit` passed first.
template <class T>
boost::asio::awaitable<std::optional<T>> abandon_after(boost::asio::awaitable<T> work,
                                                       std::chrono::steady_clock::duration limit) {
  namespace asio = boost::asio;
  auto ex = co_await asio::this_coro::executor;
  auto s = std::make_shared<detail::AbandonState<T>>(asio::make_strand(ex));
  s->timer.expires_after(limit);
  asio::co_spawn(s->strand, detail::abandon_timer<T>(s), asio::detached);
  asio::co_spawn(s->strand, detail::abandonable_work<T>(s, std::move(work)),
                 asio::bind_cancellation_slot(s->signal.slot(), asio::detached));
  auto [ec, first] = co_await s->outcome.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec || !first) co_return std::nullopt;
  co_return std::optional<T>(std::move(*first));
}

}  // namespace mirvane::core::peer
