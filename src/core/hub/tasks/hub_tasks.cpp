#include "core/hub/tasks/hub_tasks.h"

#include "base/net/asio_names.h"
#include "core/hub/runs/device_upkeep.h"

#include "core/hub/actor/host_list.h"
#include "core/hub/bots/agent_detection.h"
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

void hub_apply_hosts(HubActor& hub, const HubCtx& c, std::vector<base::codec::Value> list,
                     const std::set<std::string, std::less<>>& paired) {
  if (hub.state.hosts != list) {
    hub.state.hosts = std::move(list);
    // The devices of a changed list say which agents they offer (one
    // request per device at a time).
    for (const auto& d : hub.state.hosts) {
      const base::codec::Value* id = d.find("id");
      const base::codec::Value* self = d.find("is_self");
      if (!id || !id->is_string() || (self && self->is_bool() && self->as_bool())) continue;
      hub_list_agents(hub.state, c, id->as_string());
    }
    hub_touch(c);
  }
  hub_prune_unpaired_devices(hub.state, c, paired);
}

void hub_hosts_loop_start(const HubCtx& ctx) {
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    // The first pass waits one turn of the loop: the hub it updates exists
    // only once the start-up that spawns this task has returned (an update
    // before then finds no hub and would end the loop for good).
    co_await sleep_on_loop(std::chrono::steady_clock::duration::zero());
    for (;;) {
      // The paired devices come from the peer store, pairings still
      // pending included: their devices keep their threads.
      std::vector<base::codec::Value> hosts = co_await refresh_hosts();
      auto paired = paired_device_ids();
      auto alive = rt_local_ctx_update(
          ctx, [&paired](HubActor& hub, const HubCtx& c, std::vector<base::codec::Value>& list) {
            hub_apply_hosts(hub, c, std::move(list), paired);
          },
          std::move(hosts));
      if (!alive) co_return;
      co_await sleep_on_loop(kHubHostsEvery);
    }
  }));
}

void hub_refresh_hosts_start(const HubCtx& ctx) {
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    // A task of its own: the step that asked has returned before the list
    // is rebuilt.
    co_await sleep_on_loop(std::chrono::steady_clock::duration::zero());
    std::vector<base::codec::Value> hosts = co_await refresh_hosts();
    auto paired = paired_device_ids();
    (void)rt_local_ctx_update(
        ctx, [&paired](HubActor& hub, const HubCtx& c, std::vector<base::codec::Value>& list) {
          hub_apply_hosts(hub, c, std::move(list), paired);
        },
        std::move(hosts));
  }));
}

void hub_install_live_publish(const HubCell& hub) {
  rt_local_publish_after(hub, kLocalPublishDelay, [](HubActor& actor, const HubCtx&) {
    hub_publish_live(actor.state);
  });
}

}  // namespace mirvane::core
