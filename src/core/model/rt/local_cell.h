// The single-thread state cell.
//
// A LocalCell holds one state value S that lives on one thread and is
// changed only by short synchronous steps. The service keeps its hub in one.
// The cell hands out exclusive access one step at a time
// (rt_local_update), gives every step a weak context (LocalCtx) through
// which later steps re-enter the cell and local tasks start, remembers
// whether a step emitted something (the dirty flag), and after such a step
// calls the wake hook that its owner installed (rt_local_set_waker).
//
// Thread-safety: none. The cell, its handles and its contexts belong to the
// thread that created the cell. Using them anywhere else, or re-entering the
// cell from inside one of its own steps (directly, through a context, or
// from the wake hook), is a program fault: the process stops with a message
// before the state is touched. Work that needs the cell later runs as a
// local task (local_task.h), after the current step has ended.
#pragma once

#include "base/result.h"
#include "base/unique_function.h"
#include "core/model/rt/fault.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace mirvane::core {

// A type-erased local task. The spawner calls it once, on the cell's
// thread, with the executor the task is to run on.
using LocalJob = base::UniqueFunction<void(boost::asio::any_io_executor)>;
// Starts local tasks on the cell's thread. It keeps no handle of the task.
using LocalSpawner = std::function<void(LocalJob)>;

// What an update through a context gives: nullopt when the cell is gone
// (its state was destroyed, or it is still being built), else the step's
// result (Unit for a step without one).
template <typename R>
using LocalOutcome = std::optional<std::conditional_t<std::is_void_v<R>, base::Unit, R>>;

template <typename S, typename E>
class LocalCtx;
template <typename S, typename E>
class LocalCell;

namespace detail {

template <typename S>
struct LocalCellRecord {
  std::optional<S> state;  // empty while the builder runs
  // 0 free, n > 0 shared by n readers, -1 held by the running step.
  int borrow = 0;
  std::thread::id thread = std::this_thread::get_id();

  void check_thread() const {
    if (std::this_thread::get_id() != thread)
      program_fault("a state cell was used off the thread that owns it");
  }
};

template <typename S, typename E>
struct LocalHooks {
  using WakeHook = std::function<void(S&, const LocalCtx<S, E>&)>;

  LocalSpawner spawner;
  std::function<void(E)> sink;
  std::shared_ptr<WakeHook> waker;
  bool waker_borrowed = false;
  bool dirty = false;
};

}  // namespace detail

// The weak context of a cell. It does not keep the state alive. Steps
// receive one; the state and its tasks may keep copies.
template <typename S, typename E>
class LocalCtx {
 public:
  // Hands an event to the cell's sink and marks the cell dirty, so the wake
  // hook runs once after the current step.
  void emit(E event) const {
    hooks_->sink(std::move(event));
    hooks_->dirty = true;
  }
  // Marks the cell dirty without an event.
  void mark() const { hooks_->dirty = true; }

  const LocalSpawner& spawner() const { return hooks_->spawner; }

 private:
  friend class LocalCell<S, E>;
  template <typename S2, typename E2, typename F, typename... In>
  friend auto rt_local_ctx_update(const LocalCtx<S2, E2>& ctx, F&& f, In... in)
      -> LocalOutcome<std::invoke_result_t<F&, S2&, const LocalCtx<S2, E2>&, In&...>>;

  LocalCtx(std::weak_ptr<detail::LocalCellRecord<S>> cell,
           std::shared_ptr<detail::LocalHooks<S, E>> hooks)
      : cell_(std::move(cell)), hooks_(std::move(hooks)) {}

  std::weak_ptr<detail::LocalCellRecord<S>> cell_;
  std::shared_ptr<detail::LocalHooks<S, E>> hooks_;
};

// An owner handle: keeps the state alive. Copies share the one cell; the
// state is destroyed when the last owner handle is released.
template <typename S, typename E>
class LocalCell {
 public:
  using Ctx = LocalCtx<S, E>;
  using WakeHook = typename detail::LocalHooks<S, E>::WakeHook;

  // Builds a cell. `builder` receives a context of the cell under
  // construction (an update through it gives "gone" until the builder has
  // returned) and returns the initial state.
  template <typename Builder>
  static LocalCell create(LocalSpawner spawner, std::function<void(E)> sink, Builder&& builder) {
    auto hooks = std::make_shared<detail::LocalHooks<S, E>>();
    hooks->spawner = std::move(spawner);
    hooks->sink = std::move(sink);
    auto rec = std::make_shared<detail::LocalCellRecord<S>>();
    Ctx ctx(rec, hooks);
    rec->state.emplace(std::forward<Builder>(builder)(ctx));
    return LocalCell(std::move(rec), std::move(hooks));
  }

  // A context of this cell.
  Ctx context() const { return Ctx(rec_, hooks_); }

  // Runs one step: f(S&, const Ctx&, inputs...) and returns its result.
  template <typename F, typename... In>
  decltype(auto) update(F&& f, In&&... in) const {
    return run_step(rec_, hooks_, std::forward<F>(f), std::forward<In>(in)...);
  }

  // Runs f(const S&) under a shared borrow. The dirty flag and the wake
  // hook play no part.
  template <typename F>
  decltype(auto) read(F&& f) const {
    auto& rec = *rec_;
    rec.check_thread();
    if (rec.borrow < 0) program_fault("a state cell was read from inside one of its own steps");
    ++rec.borrow;
    struct Release {
      detail::LocalCellRecord<S>& r;
      ~Release() { --r.borrow; }
    } release{rec};
    return std::forward<F>(f)(std::as_const(*rec.state));
  }

  // Replaces the wake hook; the previous one is released. A hook installed
  // while a step runs takes effect from the next step.
  void set_waker(WakeHook hook) const {
    rec_->check_thread();
    if (hooks_->waker_borrowed) program_fault("the wake hook of a state cell was replaced while in use");
    auto old = std::exchange(hooks_->waker, std::make_shared<WakeHook>(std::move(hook)));
    (void)old;
  }

 private:
  template <typename S2, typename E2, typename F, typename... In>
  friend auto rt_local_ctx_update(const LocalCtx<S2, E2>& ctx, F&& f, In... in)
      -> LocalOutcome<std::invoke_result_t<F&, S2&, const LocalCtx<S2, E2>&, In&...>>;

  LocalCell(std::shared_ptr<detail::LocalCellRecord<S>> rec,
            std::shared_ptr<detail::LocalHooks<S, E>> hooks)
      : rec_(std::move(rec)), hooks_(std::move(hooks)) {}

  template <typename F, typename... In>
  static decltype(auto) run_step(const std::shared_ptr<detail::LocalCellRecord<S>>& cell,
                                 const std::shared_ptr<detail::LocalHooks<S, E>>& hooks,
                                 F&& f, In&&... in) {
    auto& rec = *cell;
    rec.check_thread();
    // A step further up this thread's stack holds the state: entering again
    // would hand out a second writer of a half-changed state.
    if (rec.borrow != 0)
      program_fault("a state cell was entered again from inside one of its own steps");
    Ctx ctx(cell, hooks);
    rec.borrow = -1;
    struct Release {
      detail::LocalCellRecord<S>& r;
      ~Release() { r.borrow = 0; }
    } release{rec};
    using R = std::invoke_result_t<F&, S&, const Ctx&, In&...>;
    if constexpr (std::is_void_v<R>) {
      f(*rec.state, std::as_const(ctx), in...);
      after_step(rec, *hooks, ctx);
    } else {
      R result = f(*rec.state, std::as_const(ctx), in...);
      after_step(rec, *hooks, ctx);
      return result;
    }
  }

  static void after_step(detail::LocalCellRecord<S>& rec, detail::LocalHooks<S, E>& hooks,
                         const Ctx& ctx) {
    bool dirty = std::exchange(hooks.dirty, false);
    if (!dirty) return;
    if (hooks.waker_borrowed) program_fault("the wake hook of a state cell was entered again");
    hooks.waker_borrowed = true;
    std::shared_ptr<WakeHook> hook = hooks.waker;
    hooks.waker_borrowed = false;
    if (hook) (*hook)(*rec.state, ctx);
    // A mark set by the hook itself is dropped: the hook runs once per step.
    hooks.dirty = false;
  }

  std::shared_ptr<detail::LocalCellRecord<S>> rec_;
  std::shared_ptr<detail::LocalHooks<S, E>> hooks_;
};

// The free-function forms used across the service.

template <typename S, typename E, typename Builder>
LocalCell<S, E> rt_local_new(LocalSpawner spawner, std::function<void(E)> sink,
                             Builder&& builder) {
  return LocalCell<S, E>::create(std::move(spawner), std::move(sink),
                                 std::forward<Builder>(builder));
}

template <typename S, typename E>
void rt_local_set_waker(const LocalCell<S, E>& cell,
                        typename LocalCell<S, E>::WakeHook hook) {
  cell.set_waker(std::move(hook));
}

template <typename S, typename E, typename F, typename... In>
decltype(auto) rt_local_update(const LocalCell<S, E>& cell, F&& f, In&&... in) {
  return cell.update(std::forward<F>(f), std::forward<In>(in)...);
}

template <typename S, typename E, typename F>
decltype(auto) rt_local_read(const LocalCell<S, E>& cell, F&& f) {
  return cell.read(std::forward<F>(f));
}

// Runs a step through a context. When the cell is gone (or still being
// built) the step does not run, its inputs are released with the call, and
// the result is nullopt. The inputs are taken by value and reach the step
// as lvalues.
template <typename S, typename E, typename F, typename... In>
auto rt_local_ctx_update(const LocalCtx<S, E>& ctx, F&& f, In... in)
    -> LocalOutcome<std::invoke_result_t<F&, S&, const LocalCtx<S, E>&, In&...>> {
  using R = std::invoke_result_t<F&, S&, const LocalCtx<S, E>&, In&...>;
  // The temporary strong reference keeps the state alive for the step even
  // when the step releases the last owner handle.
  std::shared_ptr<detail::LocalCellRecord<S>> strong = ctx.cell_.lock();
  if (!strong || !strong->state) return std::nullopt;
  LocalCell<S, E> owner(std::move(strong), ctx.hooks_);
  if constexpr (std::is_void_v<R>) {
    owner.update(std::forward<F>(f), in...);
    return base::Unit{};
  } else {
    return owner.update(std::forward<F>(f), in...);
  }
}

}  // namespace mirvane::core
