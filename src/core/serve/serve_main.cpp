#include "core/serve/serve_main.h"

#include "base/net/asio_names.h"
#include "core/serve/dispatch/device_dispatch.h"
#include "platform/env/env.h"

#include "base/diag.h"
#include "base/files.h"
#include "core/serve/control/control_listener.h"
#include "core/hub/desktop/desktop_requests.h"
#include "core/links/im_bridge/im_bridge.h"
#include "core/links/jovix/jovix_sidecar.h"
#include "core/hub/setup/hub_boot.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/tasks/hub_tasks.h"
#include "core/hub/actor/revision_log.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/peer_listener.h"
#include "core/links/remote/account_state.h"
#include "core/model/rt.h"
#include "wumbra/pipe/texts.h"
#include "core/links/live/linked_devices.h"
#include "core/links/live/remote_feed.h"
#include "core/links/live/sync_link.h"
#include "core/links/service/core_json.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/service/stop_causes.h"
#include "core/links/listen/sync_listener.h"
#include "core/links/server_updater/updater.h"
#include "core/model/ssh_records/servers.h"
#include "core/serve/sync/sync_clients.h"
#include "core/serve/sync/sync_loop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace mirvane::core {

namespace {

base::Status publish_local_services() {
  // Other devices' requests go to this service's dispatcher.
  device_dispatch_serve_sync();
  MIRVANE_TRY(sync_url, sync_listener_start());
  MIRVANE_TRY(sync, parse_sync_address(sync_url));
  MIRVANE_TRY(agent, service_daemon_start());
  // core.json carries both tokens: the owner's alone.
  return base::write_secret_file_atomic(
      core_json_path(), core_json_text(static_cast<uint32_t>(::getpid()), sync.port, sync.token,
                                       this_service_identity(), agent.port, agent.token));
}

// The SSH servers that run the service, and the devices whose service this
// one follows over a link to their sync listener: "device=app home" pairs
// separated by ";" in MIRVANE_DEVICE_LINKS (two services on one machine).
void follow_linked_devices() {
  // Read once at start; later accesses see changes of the file themselves.
  (void)ssh_servers_list();
  const auto links = platform::env("MIRVANE_DEVICE_LINKS");
  if (!links) return;
  linked_devices_start(parse_device_links(*links));
}

}  // namespace

void keep_awake_task_start(LocalLoop& loop, std::shared_ptr<platform::KeepAwake> awake,
                           std::function<std::optional<bool>()> idle_probe) {
  struct Held {
    std::shared_ptr<platform::KeepAwake> awake;
    bool in_force = false;
    ~Held() {
      if (in_force) awake->release();
    }
  };
  asio::co_spawn(
      loop.executor(),
      [awake = std::move(awake), probe = std::move(idle_probe)]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Held held{awake};
        RevisionSubscriber sub;
        std::optional<std::chrono::steady_clock::time_point> idle_since;
        for (;;) {
          sub.look();
          auto idle = probe();
          if (!idle) co_return;  // the hub is gone
          auto wait = std::chrono::steady_clock::duration(std::chrono::seconds(10));
          if (!*idle) {
            idle_since.reset();
            if (!held.in_force) held.in_force = held.awake->request();
          } else {
            auto now = std::chrono::steady_clock::now();
            if (!idle_since) idle_since = now;
            if (now - *idle_since < std::chrono::seconds(5)) {
              wait = *idle_since + std::chrono::seconds(5) - now;
            } else if (held.in_force) {
              held.awake->release();
              held.in_force = false;
            }
          }
          co_await sub.changed(ex, wait);
        }
      },
      asio::detached);
}

asio::awaitable<int> serve_main(LocalLoop& loop) {
  auto ex = loop.executor();
  // 1. The hub.
  auto hub = load_hub(loop.spawner(), [](HubNote note) { revision_log_push(std::move(note)); });
  if (!hub) co_return 1;
  // 2. After a changing step, one live publish 100 ms later.
  hub_install_live_publish(*hub);
  // 3. First publication, at once: the feed holds every stored thread
  // before any listener can be asked for one.
  hub->update([](HubActor& actor, const HubCtx& ctx) { hub_service_started(actor, ctx); });
  // 4. Desktop requests.
  desktop_request_task_start(hub->context(), ex);
  // 5. The IM bridge (the gateway starts when a binding is active).
  im::im_bridge_start();
  // 6-8. Sync listener, agent daemon, core.json.
  if (auto s = publish_local_services(); !s.ok()) {
    base::diag(fmt::format("could not publish the local services: {:#}", s.error()));
    co_return 1;
  }
  // Whether this machine's agent work is idle (none once the hub is gone).
  std::function<std::optional<bool>()> local_idle = [ctx = hub->context()] {
    return rt_local_ctx_update(
        ctx, [](HubActor& h, const HubCtx&) { return hub_is_local_idle(h.state); });
  };
  // Other services this one follows.
  follow_linked_devices();
  // 10. The device port and the checks of paired devices.
  wumbra::set_translator([](std::string_view english) { return i18n_translate_owned(english); });
  // The relay account first: it gives the peer link its relay road, which
  // the listener uses once bound.
  auto account_job = rt_spawn([] {
    remote::credential_load();
    return 0;
  });
  (void)co_await account_job.async_wait(asio::use_awaitable);
  peer::peer_background_tasks_start();
  // The periodic device sync, for the life of the service. This build has
  // no relay: the SSH servers that run the service are its devices.
  sync_loop_start(SyncLoopPeer{{}, sync_service_call(), follow_remote_device});
  // 11. Local control (cli.json).
  control_listener_start();
  // 12. The self-update of a headless install, once the services are
  // published.
  server_updater_start(ex, local_idle);
  // 13. Keep-awake.
  keep_awake_task_start(loop, platform::keep_awake_system(), local_idle);
  // 14.
  std::fputs("Mirvane is running. Ctrl-C stops the service.\n", stdout);
  std::fflush(stdout);
  // 15.
  (void)co_await wait_for_stop_cause(ex);
  // What a running turn streamed since its last batch is saved before the
  // writer's last flush.
  hub->update([](HubActor& actor, const HubCtx&) {
    if (actor.state.stream_unsaved > 0) save_thread_changes(actor.state);
  });
  // The gateway would end with our exit (its input closes); it is asked
  // first so it finishes its requests.
  co_await jovix::jovix_stop_sidecar();
  co_return 0;
}

}  // namespace mirvane::core
