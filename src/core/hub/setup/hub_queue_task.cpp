/*
 * A detached coroutine owns the receiving end of the hub queue and awaits one message after
 * another, handing each to hub_loop inside its own context update.
 */
#include "core/hub/setup/hub_queue_task.h"

#include "base/net/asio_names.h"
#include "core/hub/setup/hub_loop.h"
#include "core/model/rt.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/this_coro.hpp>

namespace mirvane::core {

void hub_queue_task_start(const HubCtx& ctx, HubQueueReceiver rx) {
  rt_local_detach(rt_local_spawn(
      ctx, [rx = std::move(rx)](HubCtx ctx) mutable -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        for (;;) {
          auto m = co_await rx.recv(ex);
          if (!m) co_return;
          auto done = rt_local_ctx_update(
              ctx, [](HubActor& hub, const HubCtx& c, HubMessage& msg) {
                hub_loop(hub, std::move(msg), c);
              },
              std::move(*m));
          // An empty result means the hub is gone, so the reader stops instead of taking messages
          // nobody can handle.
          if (!done) co_return;
        }
      }));
}

}  // namespace mirvane::core
