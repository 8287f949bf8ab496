// One-shot channel: carries at most one value from a sender to a receiver.
// Either side may be used and released on any thread. The receiver learns
// when the sender went away without a value ("lost"), and a send to a
// receiver that was already released fails and drops the value.
//
// The receiver is awaited with async_receive (any Asio completion token; the
// handler runs on its associated executor) or with a blocking wait() from a
// thread that belongs to no executor.
//
// An awaiting handler belongs to its executor's execution context as any
// pending operation of that context does: when the context is destroyed
// while the value has not come (a loop that goes away while a blocking job
// it started still runs), the handler is destroyed with the context's other
// operations, and a later send finds no one to wake and touches nothing of
// the context. A send that is waking the handler at that moment is waited
// for before the context goes.
#pragma once

#include "base/unique_function.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace mirvane::base {

namespace detail {

// What of a channel's state its waker needs, whatever the value's type.
struct OneShotCore {
  std::mutex mu;
  // Held while the waker runs (or is dropped), after `mu` is released: the
  // context's shutdown takes it too, so it never drops a waker that is
  // still posting into the context, and no waker runs once it is dropped.
  std::mutex wake_mu;
  std::condition_variable cv;
  bool sender_gone = false;
  bool receiver_gone = false;
  bool taken = false;
  // Runs once, outside `mu`, when a value arrives or the sender leaves.
  UniqueFunction<void()> waker;

  // Runs the waker, if one is set, and drops it. Called by the sending side
  // after it settled the state.
  void wake() {
    std::lock_guard wake(wake_mu);
    UniqueFunction<void()> w;
    {
      std::lock_guard lock(mu);
      w = std::move(waker);
    }
    if (w) w();
  }
};

// The wakers waiting on one execution context: the service that drops them
// when the context shuts down (their handlers own work of that context).
// Thread-safe.
class OneShotWakers : public boost::asio::execution_context::service {
 public:
  using key_type = OneShotWakers;
  inline static boost::asio::execution_context::id id;

  explicit OneShotWakers(boost::asio::execution_context& ctx) : service(ctx) {}

  void add(std::weak_ptr<OneShotCore> core) {
    std::lock_guard lock(mu_);
    // Channels that ended are swept once they are half of the list.
    if (cores_.size() >= 2 * live_after_sweep_ + 16) {
      std::erase_if(cores_, [](const std::weak_ptr<OneShotCore>& c) { return c.expired(); });
      live_after_sweep_ = cores_.size();
    }
    cores_.push_back(std::move(core));
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<OneShotCore>> cores;
    {
      std::lock_guard lock(mu_);
      cores.swap(cores_);
    }
    for (auto& weak : cores) {
      auto core = weak.lock();
      if (!core) continue;
      std::lock_guard wake(core->wake_mu);
      UniqueFunction<void()> w;
      {
        std::lock_guard lock(core->mu);
        w = std::move(core->waker);
      }
      // Destroyed here, with the handler it owns, while the context lives.
    }
  }

  std::mutex mu_;
  std::vector<std::weak_ptr<OneShotCore>> cores_;
  size_t live_after_sweep_ = 0;
};

template <typename T>
struct OneShotState : OneShotCore {
  std::optional<T> value;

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
    {
      std::lock_guard lock(s_->mu);
      if (s_->receiver_gone || s_->settled()) return false;
      s_->value.emplace(std::move(value));
    }
    s_->cv.notify_all();
    s_->wake();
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
    bool lost = false;
    {
      std::lock_guard lock(s_->mu);
      if (!s_->value) {
        s_->sender_gone = true;
        lost = true;
      }
    }
    s_->cv.notify_all();
    if (lost) s_->wake();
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
          // The channel is registered with the handler's execution context,
          // which drops its waker if it shuts down first (an operation is
          // started on a context that is not shutting down). Registered
          // before the waker is set: once it is, a send on another thread
          // may resume the awaiting coroutine, whose frame holds this
          // function and what it captured.
          boost::asio::use_service<detail::OneShotWakers>(boost::asio::query(ex, boost::asio::execution::context))
              .add(state);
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
