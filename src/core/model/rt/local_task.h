// Local tasks: asynchronous work that belongs to a state cell and runs on
// the cell's thread.
//
//   LocalTask<int> t = rt_local_spawn(ctx, [](Ctx ctx) -> asio::awaitable<int> {
//     co_await rt_sleep(100ms, asio::use_awaitable);
//     co_return 42;
//   });
//   std::optional<int> v = co_await t.wait();   // or: release t to abort it
//
// Releasing a handle that was neither awaited to its end nor detached
// aborts the task: it never resumes. Its body is destroyed at the point where
// it is suspended (its destructors run) when that suspension next completes;
// operations that honour Asio cancellation (timers, sockets, channels)
// complete at once, others when they would have completed anyway.
// rt_local_detach lets a task run on alone; its result is then discarded.
//
// Thread-safety: handles belong to the cell's thread.
#pragma once

#include "base/diag.h"
#include "base/oneshot.h"
#include "base/result.h"
#include "core/model/rt/fault.h"
#include "core/model/rt/local_cell.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirvane::core {

namespace detail {

// The aborted flag, shared by a task's executor and its abort handle.
struct LocalAbortFlag {
  std::atomic<bool> aborted{false};
};

// Set while an abort hands its cancellation to the task, so that the gate
// below lets that one delivery through.
inline thread_local bool tls_delivering_abort = false;

// Shared by a task's handle and its running body. It holds the
// cancellation signal, which must outlive the operation bound to it. The
// executor holds only the flag: the signal keeps a copy of the executor, so
// the executor holding the signal would be a cycle.
struct LocalAbortState {
  std::shared_ptr<LocalAbortFlag> flag = std::make_shared<LocalAbortFlag>();
  boost::asio::cancellation_signal signal;
  // The loop the task runs on, once started.
  std::optional<boost::asio::any_io_executor> home;

  bool aborted() const { return flag->aborted.load(std::memory_order_acquire); }

  // Marks the task aborted, then cancels the operation it waits for, so
  // that operation completes (if it honours cancellation) and the gate
  // destroys its completion, frames included, without resuming the body.
  //
  // The cancellation is delivered only from the loop's own thread, where
  // it runs inline. Delivered from elsewhere it would be queued, and could
  // run after the task, and this state with it, had gone. A task aborted
  // that way is destroyed when its pending operation next completes.
  void abort() {
    if (flag->aborted.exchange(true)) return;
    if (!home) return;
    auto* loop = home->target<boost::asio::io_context::executor_type>();
    if (!loop || !loop->running_in_this_thread()) return;
    tls_delivering_abort = true;
    signal.emit(boost::asio::cancellation_type::terminal);
    tls_delivering_abort = false;
  }
};

// An executor that forwards to the cell's executor until its task is
// aborted, and from then on destroys instead of running every function
// handed to it. A suspended coroutine lives inside the completion handler
// of the operation it waits for, so destroying that handler destroys the
// coroutine's frames without resuming them.
class AbortGateExecutor {
 public:
  using Inner = boost::asio::any_io_executor;

  AbortGateExecutor(Inner inner, std::shared_ptr<LocalAbortFlag> state) noexcept
      : inner_(std::move(inner)), state_(std::move(state)) {}

  template <typename F>
  void execute(F&& f) const {
    if (tls_delivering_abort) {
      inner_.execute(std::forward<F>(f));
      return;
    }
    if (state_->aborted.load(std::memory_order_acquire)) {
      std::decay_t<F> dropped(std::forward<F>(f));
      return;
    }
    inner_.execute([state = state_, fn = std::decay_t<F>(std::forward<F>(f))]() mutable {
      if (state->aborted.load(std::memory_order_acquire)) return;
      std::move(fn)();
    });
  }

  template <typename P>
  auto query(const P& p) const noexcept(noexcept(boost::asio::query(std::declval<const Inner&>(), p)))
      -> decltype(boost::asio::query(std::declval<const Inner&>(), p)) {
    return boost::asio::query(inner_, p);
  }

  template <typename P>
  auto require(const P& p) const
      -> std::enable_if_t<boost::asio::can_require<const Inner&, const P&>::value,
                          AbortGateExecutor> {
    return AbortGateExecutor(boost::asio::require(inner_, p), state_);
  }

  template <typename P>
  auto prefer(const P& p) const
      -> std::enable_if_t<boost::asio::can_prefer<const Inner&, const P&>::value,
                          AbortGateExecutor> {
    return AbortGateExecutor(boost::asio::prefer(inner_, p), state_);
  }

  friend bool operator==(const AbortGateExecutor& a, const AbortGateExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.state_ == b.state_;
  }
  friend bool operator!=(const AbortGateExecutor& a, const AbortGateExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  Inner inner_;
  std::shared_ptr<LocalAbortFlag> state_;
};

template <typename T>
using LocalValue = std::conditional_t<std::is_void_v<T>, base::Unit, T>;

}  // namespace detail

// The handle of a local task yielding T (base::Unit for a task without a
// result).
template <typename T>
class LocalTask {
 public:
  // The Ready form: a value already at hand.
  static LocalTask ready(T value) {
    LocalTask t;
    t.form_.template emplace<Ready>(Ready{std::move(value)});
    return t;
  }

  LocalTask(LocalTask&& other) noexcept : form_(std::move(other.form_)) {
    other.form_.template emplace<Empty>();
  }
  LocalTask& operator=(LocalTask&& other) noexcept {
    if (this != &other) {
      release();
      form_ = std::move(other.form_);
      other.form_.template emplace<Empty>();
    }
    return *this;
  }
  LocalTask(const LocalTask&) = delete;
  LocalTask& operator=(const LocalTask&) = delete;
  ~LocalTask() { release(); }

  // Awaits the result, once. Yields nullopt when the task ended without a
  // value (it failed with an unhandled exception). The handle is empty
  // afterwards. Awaiting an empty handle is a program fault.
  boost::asio::awaitable<std::optional<T>> wait() {
    if (auto* r = std::get_if<Ready>(&form_)) {
      std::optional<T> v(std::move(r->value));
      form_.template emplace<Empty>();
      co_return v;
    }
    auto* p = std::get_if<Pending>(&form_);
    if (!p) program_fault("a ready task is awaited once");
    std::optional<T> v = co_await p->rx->async_receive(boost::asio::use_awaitable);
    // The task has finished: dropping its abort handle now changes nothing.
    form_.template emplace<Empty>();
    co_return v;
  }

  // Lets the task run on alone; its result is discarded.
  void detach() && {
    if (auto* p = std::get_if<Pending>(&form_)) p->abort.reset();
    form_.template emplace<Empty>();
  }

 private:
  template <typename S, typename E, typename F>
  friend auto rt_local_spawn(const LocalCtx<S, E>& ctx, F body);

  struct Empty {};
  struct Ready {
    T value;
  };
  struct Pending {
    std::unique_ptr<base::OneShotReceiver<T>> rx;
    std::shared_ptr<detail::LocalAbortState> abort;  // null once detached
  };

  LocalTask() = default;
  LocalTask(base::OneShotReceiver<T> rx, std::shared_ptr<detail::LocalAbortState> abort) {
    form_.template emplace<Pending>(
        Pending{std::make_unique<base::OneShotReceiver<T>>(std::move(rx)), std::move(abort)});
  }

  void release() {
    if (auto* p = std::get_if<Pending>(&form_)) {
      if (p->abort) p->abort->abort();
    }
    form_.template emplace<Empty>();
  }

  std::variant<Empty, Ready, Pending> form_;
};

// Starts `body` (a callable taking a copy of the context and returning an
// asio::awaitable<T>) as a local task through the cell's spawner, and
// returns its handle. Needs no borrow of the state, so a step may call it.
template <typename S, typename E, typename F>
auto rt_local_spawn(const LocalCtx<S, E>& ctx, F body) {
  using Awaitable = std::invoke_result_t<F&, LocalCtx<S, E>>;
  using Raw = typename Awaitable::value_type;
  using T = detail::LocalValue<Raw>;
  auto abort = std::make_shared<detail::LocalAbortState>();
  auto [tx, rx] = base::make_oneshot<T>();
  LocalJob job = [abort, ctx, body = std::move(body),
                  tx = std::move(tx)](boost::asio::any_io_executor ex) mutable {
    if (abort->aborted()) return;  // released before it started: never runs
    abort->home = ex;
    boost::asio::any_io_executor gated(detail::AbortGateExecutor(std::move(ex), abort->flag));
    auto slot = abort->signal.slot();
    boost::asio::co_spawn(
        gated,
        // The sender lives in the coroutine frame: an aborted task destroys
        // the frame, which releases the sender without a value. The frame
        // keeps the abort state (and so the signal) alive while it runs.
        [ctx = std::move(ctx), body = std::move(body), tx = std::move(tx),
         abort]() mutable -> boost::asio::awaitable<void> {
          if constexpr (std::is_void_v<Raw>) {
            co_await body(std::move(ctx));
            tx.send(base::Unit{});
          } else {
            tx.send(co_await body(std::move(ctx)));
          }
        },
        boost::asio::bind_cancellation_slot(slot, [](std::exception_ptr e) {
          if (!e) return;
          // Contained here so the other tasks and the cell go on; the
          // handle's result is lost.
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            base::diag(std::string("a local task failed: ") + ex.what());
          } catch (...) {
            base::diag("a local task failed");
          }
        }));
  };
  ctx.spawner()(std::move(job));
  return LocalTask<T>(std::move(rx), std::move(abort));
}

// Lets a task run on alone; its result is discarded.
template <typename T>
void rt_local_detach(LocalTask<T> task) {
  std::move(task).detach();
}

}  // namespace mirvane::core
