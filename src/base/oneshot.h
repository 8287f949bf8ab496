// One-shot channel: carries at most one value from a sender to a receiver.
// Either side may be used and released on any thread. The receiver learns
// when the sender went away without a value ("lost"), and a send to a
// receiver that was already released fails and drops the value.
//
// The receiver is awaited with async_receive (any Asio completion token; the
// handler runs on its associated executor) or with a blocking wait() from a
// thread that belongs to no executor.
#pragma once

#include "base/unique_function.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mirvane::base {

namespace detail {

template <typename T>
struct OneShotState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  bool taken = false;
  // Runs once, outside the lock, when a value arrives or the sender leaves.
  UniqueFunction<void()> waker;

  bool settled() const { return value.has_value() || sender_gone; }
};

}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      s_ = std::move(other.s_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Delivers the value. Returns false (and drops the value) when the
  // receiver is gone or a value was already sent.
  bool send(T value) {
    if (!s_) return false;
    UniqueFunction<void()> waker;
    {
      std::lock_guard lock(s_->mu);
      if (s_->receiver_gone || s_->settled()) return false;
      s_->value.emplace(std::move(value));
      waker = std::move(s_->waker);
    }
    s_->cv.notify_all();
    if (waker) waker();
    s_.reset();
    return true;
  }

  // True once the receiving side has been released.
  bool receiver_gone() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mu);
    return s_->receiver_gone;
  }

 private:
  void close() {
    if (!s_) return;
    UniqueFunction<void()> waker;
    {
      std::lock_guard lock(s_->mu);
      if (!s_->value) {
        s_->sender_gone = true;
        waker = std::move(s_->waker);
      }
    }
    s_->cv.notify_all();
    if (waker) waker();
    s_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> s_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      s_ = std::move(other.s_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { release(); }

  // Blocks until the value arrives (returned) or is lost (nullopt).
  std::optional<T> wait() {
    std::unique_lock lock(s_->mu);
    s_->cv.wait(lock, [&] { return s_->settled(); });
    return take_locked();
  }

  // Waits asynchronously. The handler gets std::optional<T>: the value, or
  // nullopt when the sender went away without sending. It runs on the
  // handler's associated executor. Call at most once.
  template <typename Token>
  auto async_receive(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::optional<T>)>(
        [state = s_](auto handler) {
          auto ex = boost::asio::get_associated_executor(handler,
                                                         boost::asio::system_executor());
          // Keeps the awaiting executor's event loop alive while we wait.
          auto work = boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked);
          auto deliver = [state, h = std::move(handler), work = std::move(work)]() mutable {
            std::optional<T> v;
            {
              std::lock_guard lock(state->mu);
              if (state->value && !state->taken) {
                state->taken = true;
                v = std::move(state->value);
              }
            }
            auto ex2 = work;
            boost::asio::post(ex2, [h = std::move(h), v = std::move(v)]() mutable {
              std::move(h)(std::move(v));
            });
          };
          bool ready;
          {
            std::lock_guard lock(state->mu);
            ready = state->settled();
            if (!ready) state->waker = std::move(deliver);
          }
          if (ready) deliver();
        },
        token);
  }

 private:
  std::optional<T> take_locked() {
    if (s_->value && !s_->taken) {
      s_->taken = true;
      return std::move(s_->value);
    }
    return std::nullopt;
  }

  void release() {
    if (!s_) return;
    {
      // A pending waker stays with the state: it still owns the awaiting
      // handler, and the sender completes it as usual.
      std::lock_guard lock(s_->mu);
      s_->receiver_gone = true;
    }
    s_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> s_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto s = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace mirvane::base
