#include "core/hub/runs/stream_save.h"

#include "base/net/asio_names.h"
#include "core/hub/actor/hub_save.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

void hub_stream_changed(HubState& s, const HubCtx& ctx, uint64_t thread) {
  s.stream_threads.insert(thread);
  ++s.stream_unsaved;
  if (hub_stream_items_waiting(s, thread) >= kStreamSaveItems) {
    save_stream_changes(s);
    return;
  }
  if (s.stream_save_due) return;
  s.stream_save_due = true;
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    // A timer of the hub's own loop: it ends with the loop.
    asio::steady_timer timer(co_await asio::this_coro::executor, kStreamSaveEvery);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    rt_local_ctx_update(ctx, [](HubActor& hub, const HubCtx&) {
      hub.state.stream_save_due = false;
      if (hub.state.stream_unsaved > 0) save_stream_changes(hub.state);
    });
  }));
}

}  // namespace mirvane::core
