#include "core/serve/sync/sync_loop.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/hub/tasks/forward_task_op.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/rt.h"
#include "core/links/ssh/ssh_json.h"
#include "core/serve/sync/sync_clients.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/sync/sync_state.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct SyncedServer {
  std::string id;
  std::string name;
  codec::Value entry;
  bool core = false;
};

std::vector<SyncedServer> ssh_servers_now() {
  std::vector<SyncedServer> out;
  for (auto& [id, name] : ssh_server_names()) {
    auto entry = ssh_server_entry(id);
    if (!entry) continue;
    const codec::Value* core = entry->is_object() ? entry->find("core") : nullptr;
    out.push_back({id, name, std::move(*entry), core && core->is_bool() && core->as_bool()});
  }
  return out;
}

// {"id", "checkout"}: null, or [project folder, worktree]. A folder that is
// no text is sent without its checkout: the thread still goes.
codec::Value delete_params(const PendingThreadDelete& e) {
  codec::Value params = codec::Value::object();
  params.set("id", e.thread_id);
  codec::Value checkout;
  if (e.checkout && base::is_valid_utf8(e.checkout->first.string())) {
    if (auto wt = codec::to_value(e.checkout->second); wt.ok()) {
      checkout = codec::Value::array();
      checkout.push_back(e.checkout->first.string());
      checkout.push_back(std::move(wt).value());
    }
  }
  params.set("checkout", std::move(checkout));
  return params;
}

asio::awaitable<void> pull_device(std::string device, std::string name, DeviceCall call) {
  co_await sync_pull_workspaces(device, name, call);
  co_await sync_pull_bots(device, call);
  co_await pull_device_tasks(device, name, call, true);
  co_await sync_pull_machine_info(device, call);
}

// The devices of one pass and the next one to pull; the workers take them
// in turn.
struct PullQueue {
  std::vector<std::pair<std::string, std::string>> devices;
  std::atomic<std::size_t> next{0};
  DeviceCall call;
  std::function<void(const std::string&)> follow;
};

asio::awaitable<void> pull_worker(std::shared_ptr<PullQueue> queue) {
  for (;;) {
    const std::size_t i = queue->next.fetch_add(1);
    if (i >= queue->devices.size()) co_return;
    const auto& [device, name] = queue->devices[i];
    co_await pull_device(device, name, queue->call);
    queue->follow(device);
  }
}

asio::awaitable<void> pull_workers(std::shared_ptr<PullQueue> q) {
  using namespace asio::experimental::awaitable_operators;
  static_assert(kSyncPullsAtOnce == 8);
  co_await (pull_worker(q) && pull_worker(q) && pull_worker(q) && pull_worker(q) &&
            pull_worker(q) && pull_worker(q) && pull_worker(q) && pull_worker(q));
}

// Runs the pulls of `devices`, at most kSyncPullsAtOnce at a time, and
// returns when all have ended.
asio::awaitable<void> pull_devices(std::vector<std::pair<std::string, std::string>> devices,
                                   const SyncLoopPeer& peer) {
  auto q = std::make_shared<PullQueue>();
  q->devices = std::move(devices);
  q->call = peer.call;
  q->follow = peer.follow;
  // The workers share a strand: Asio's operator&& is not thread-safe, and
  // the caller's executor may run on several threads.
  auto ex = co_await asio::this_coro::executor;
  co_await asio::co_spawn(asio::make_strand(ex), pull_workers(std::move(q)), asio::use_awaitable);
}

asio::awaitable<void> sync_ssh_server(std::string device, SyncedServer server, DeviceCall call,
                                      std::shared_ptr<SshServerTasks> tasks) {
  struct Leave {
    std::string device;
    std::shared_ptr<SshServerTasks> tasks;
    ~Leave() {
      std::lock_guard lock(tasks->mu);
      tasks->running.erase(device);
    }
  } leave{device, std::move(tasks)};
  const std::string method = "workspaces.list";
  codec::Value params = codec::Value::object();
  auto listed = co_await call(device, method, std::move(params));
  if (!listed.ok()) co_return;
  // A server edited while the request ran: its answer is not used.
  auto lookup = rt_spawn([id = server.id] { return ssh_server_entry(id); });
  auto now = co_await lookup.async_wait(asio::use_awaitable);
  if (!now || !*now || !(**now == server.entry)) co_return;
  if (!server.core) {
    sync_hub_send(HubMessage{HubMessage::SshImport{device}});
    co_return;
  }
  if (auto workspaces = Workspace::read_json_list(std::move(listed).value()); workspaces.ok())
    sync_hub_send(HubMessage{HubMessage::DeviceWorkspaces{device, server.name, std::move(workspaces).value()}});
  co_await sync_pull_bots(device, call);
  co_await pull_device_tasks(device, server.name, call, true);
  co_await sync_pull_machine_info(device, call);
}

}  // namespace

void sync_reachable_devices(const std::vector<SyncRelayDevice>& relay, SyncDeviceMap& map) {
  for (const auto& d : relay) {
    if (d.is_self) continue;
    bool synced = d.ssh;
    if (!synced && d.shares && !d.requires_pairing) {
      const bool peer_ready = d.peer_pending && !*d.peer_pending;
      const bool measured = d.direct_rtt_ms && d.direct_rtt_ms->has_value();
      synced = (d.account_online && d.via_account) || (d.account_online && peer_ready) ||
               ((!d.peer_pending || !*d.peer_pending) && measured);
    }
    if (synced) map[d.id] = d.name;
  }
}

bool ssh_probe_due(const std::string& id) { return ssh_sync_due(id); }

asio::awaitable<void> sync_pass(const SyncLoopPeer& peer, std::shared_ptr<SshServerTasks> ssh) {
  // 1. The deletions waiting so far; those queued from now on wait for the
  // next pass.
  std::vector<PendingThreadDelete> pending = sync_take_pending_deletes();
  // 2. The relay's devices that can be reached.
  SyncDeviceMap devices;
  if (peer.relay_devices) sync_reachable_devices(peer.relay_devices(), devices);
  // 3. The SSH servers: those that run the service are synced by a task of
  // their own, the others only probed now and then.
  auto listing = rt_spawn([] { return ssh_servers_now(); });
  auto servers = co_await listing.async_wait(asio::use_awaitable);
  for (auto& server : servers.value_or(std::vector<SyncedServer>{})) {
    const std::string device = "ssh:" + server.id;
    if (server.core) {
      devices[device] = server.name;
      peer.follow(device);
    } else if (!ssh_probe_due(server.id)) {
      continue;
    }
    {
      std::lock_guard lock(ssh->mu);
      if (!ssh->running.insert(device).second) continue;
    }
    asio::co_spawn(base::agent_runtime().executor(), sync_ssh_server(device, std::move(server), peer.call, ssh),
                   asio::detached);
  }
  // 4-5. Deliver the deletions; the undelivered go back behind those queued
  // meanwhile.
  std::vector<PendingThreadDelete> retry;
  for (auto& entry : pending) {
    if (!devices.count(entry.device)) {
      retry.push_back(std::move(entry));
      continue;
    }
    const std::string method = "threads.delete";
    codec::Value params = delete_params(entry);
    auto done = co_await peer.call(entry.device, method, std::move(params));
    if (!done.ok()) retry.push_back(std::move(entry));
  }
  if (!retry.empty()) sync_requeue_pending_deletes(std::move(retry));
  // 6. Pull from the other devices; SSH servers are pulled by their tasks.
  std::vector<std::pair<std::string, std::string>> relay;
  for (const auto& [id, name] : devices)
    if (!is_ssh_device_id(id)) relay.emplace_back(id, name);
  co_await pull_devices(std::move(relay), peer);
}

void sync_loop_start(SyncLoopPeer peer) {
  asio::co_spawn(
      base::agent_runtime().executor(),
      [peer = std::move(peer)]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto ssh = std::make_shared<SshServerTasks>();
        for (;;) {
          co_await sync_pass(peer, ssh);
          asio::steady_timer pause(ex, kSyncPassPause);
          co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        }
      },
      asio::detached);
}

}  // namespace mirvane::core
