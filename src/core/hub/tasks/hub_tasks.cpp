#include "core/hub/tasks/hub_tasks.h"

#include "base/net/asio_names.h"
#include "core/hub/runs/device_upkeep.h"

#include "core/hub/actor/host_list.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/tasks/hub_scheduler.h"
#include "core/model/rt.h"
#include "core/model/rt/local_publish.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <set>

namespace mirvane::core {

namespace {

// Waits on the hub's own loop, so the wait ends with the loop.
asio::awaitable<void> sleep_on_loop(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace

void hub_task_tick_loop_start(const HubCtx& ctx) {
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    for (;;) {
      co_await sleep_on_loop(kHubTickEvery);
      // One scheduler pass; the loop itself only keeps the rhythm and ends
      // with the hub.
      auto alive = rt_local_ctx_update(
          ctx, [](HubActor& hub, const HubCtx& c) { hub_run_due_tasks(hub.state, c); });
      if (!alive) co_return;
    }
  }));
}

void hub_hosts_loop_start(const HubCtx& ctx) {
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    // The first pass waits one turn of the loop: the hub it updates exists
    // only once the start-up that spawns this task has returned (an update
    // before then finds no hub and would end the loop for good).
    co_await sleep_on_loop(std::chrono::steady_clock::duration::zero());
    for (;;) {
      auto hosts = refresh_hosts();
      // The paired devices come from the peer store: a pairing still
      // pending is not in the host list, yet its device keeps its threads.
      auto paired = paired_device_ids();
      auto alive = rt_local_ctx_update(
          ctx,
          [&paired](HubActor& hub, const HubCtx& c, std::vector<base::codec::Value>& list) {
            if (hub.state.hosts != list) {
              hub.state.hosts = std::move(list);
              hub_touch(c);
            }
            hub_prune_unpaired_devices(hub.state, c, paired);
          },
          std::move(hosts));
      if (!alive) co_return;
      co_await sleep_on_loop(kHubHostsEvery);
    }
  }));
}

void hub_install_live_publish(const HubCell& hub) {
  rt_local_publish_after(hub, kLocalPublishDelay, [](HubActor& actor, const HubCtx&) {
    hub_publish_live(actor.state);
  });
}

}  // namespace mirvane::core
