// The wake hook that publishes a cell's changes a little after the step
// that made them, so a burst of steps costs one publication.
#pragma once

#include "core/model/rt.h"
#include "core/model/rt/local_cell.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <utility>

namespace mirvane::core {

// How long after a changing step its change is published.
inline constexpr std::chrono::milliseconds kLocalPublishDelay{100};

// Installs a wake hook on `cell`: after a step that marked the cell, unless
// a publication is already pending, it starts a detached local task that
// waits `delay` and then, in a step of its own, clears the pending mark and
// calls publish(S&, const LocalCtx&). Steps in the meantime join that one
// publication.
template <typename S, typename E, typename Publish>
void rt_local_publish_after(const LocalCell<S, E>& cell, std::chrono::nanoseconds delay,
                            Publish publish) {
  using Ctx = LocalCtx<S, E>;
  auto pending = std::make_shared<bool>(false);
  auto shared_publish = std::make_shared<Publish>(std::move(publish));
  cell.set_waker([pending, delay, shared_publish](S&, const Ctx& ctx) {
    if (*pending) return;
    *pending = true;
    rt_local_detach(rt_local_spawn(
        ctx, [pending, delay, shared_publish](Ctx ctx) -> boost::asio::awaitable<void> {
          // A timer of the cell's own loop: it ends with the loop, where a
          // runtime timer could fire after the loop is gone and post to it.
          boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
          boost::system::error_code ec;
          co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
          rt_local_ctx_update(ctx, [&](S& state, const Ctx& step_ctx) {
            *pending = false;
            (*shared_publish)(state, step_ctx);
          });
        }));
  });
}

}  // namespace mirvane::core
