/*
 * Keeps, under one mutex, what this service knows of other devices: which are followed or
 * connected, the last known patch of each thread, and the patches and fetches waiting to go out.
 * The functions ending in `_in` work on a state passed to them and report whether something new
 * was recorded. Their wrappers use the process-wide state and start the client work only on true,
 * after the lock is released.
 */
#include "core/links/live/remote_feed.h"

#include "core/links/live/feed_client.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/threads/thread_copies.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/local_service.h"

namespace mirvane::core {

namespace codec = base::codec;

RemoteFeedState& remote_feed_state() {
  static auto* s = new RemoteFeedState;
  return *s;
}

bool remote_device_reachable(const std::string& device) {
  // The device lists first: a device they reach is reachable before its
  // agent link opens; then the agent link, then the SSH servers.
  if (device_listed_reachable(device)) return true;
  if (agent_bridge_client_ready(device)) return true;
  return ssh_device_has_core(device);
}

// The first match wins, so a connected device is reported as such even if it is also marked
// outdated. `reachable` is asked only when no set holds the device, and it must not lock this
// state again.
Reach remote_reach_in(RemoteFeedState& state, const std::string& device,
                      const std::function<bool()>& reachable) {
  std::lock_guard lock(state.mu);
  const auto& d = state.data;
  if (d.connected.count(device)) return Reach::Connected;
  if (d.outdated.count(device)) return Reach::Outdated;
  if (d.followed.count(device)) return Reach::Connecting;
  // Asked under this lock: the device lists' locks come after it.
  return reachable() ? Reach::Connecting : Reach::Unavailable;
}

Reach remote_device_reach(const std::string& device) {
  return remote_reach_in(remote_feed_state(), device,
                         [&] { return remote_device_reachable(device); });
}

bool remote_follow_in(RemoteFeedState& state, const std::string& device) {
  std::lock_guard lock(state.mu);
  // True only for the insertion that adds the device, so repeated calls do not start a second
  // follower.
  return state.data.followed.insert(device).second;
}

void follow_remote_device(const std::string& device) {
  if (remote_follow_in(remote_feed_state(), device)) feed_follow_start(device);
}

void live_put_thread(const std::string& device, const Thread& thread) {
  auto& state = remote_feed_state();
  std::lock_guard lock(state.mu);
  // Later edits are compared with this baseline; until one exists, no patch is queued for the
  // thread.
  state.data.baselines.insert_or_assign(DeviceThread{device, thread.id}, thread_patch_of(thread));
}

void live_forget_remote_thread(const std::string& device, std::uint64_t id) {
  auto& state = remote_feed_state();
  std::lock_guard lock(state.mu);
  state.data.baselines.erase({device, id});
  // A waiting patch goes together with the baseline, so nothing is left queued for a forgotten
  // thread.
  state.data.pending_patches.erase({device, id});
}

bool remote_queue_patch_in(RemoteFeedState& state, const std::string& device,
                           const Thread& thread) {
  std::lock_guard lock(state.mu);
  const DeviceThread key{device, thread.id};
  auto base_it = state.data.baselines.find(key);
  if (base_it == state.data.baselines.end()) return false;
  Patch now = thread_patch_of(thread);
  if (now == base_it->second) return false;
  auto params = now.serialize();
  if (!params.ok()) return false;
  params->set("id", codec::Value(thread.id));
  // Has to be worked out before the baseline is overwritten below, or the old agent and model
  // would be gone.
  const bool switched = now.agent != base_it->second.agent || now.model != base_it->second.model;
  if (switched && !thread.items.empty()) {
    if (const auto* h = thread.items.back().get<HandoffItem>()) {
      params->set("from_label", codec::Value(h->from_label));
      params->set("to_label", codec::Value(h->to_label));
    }
  }
  // Moved forward only once serializing has succeeded; after a failure the difference remains and
  // the next call tries again.
  base_it->second = std::move(now);
  state.data.pending_patches.insert_or_assign(key, std::move(*params));
  return true;
}

void queue_remote_thread_patch(const std::string& device, const Thread& thread) {
  if (remote_queue_patch_in(remote_feed_state(), device, thread)) feed_patch_start(device);
}

bool remote_request_fetch_in(RemoteFeedState& state, const DeviceThread& key) {
  std::lock_guard lock(state.mu);
  // A second request for the same thread returns false while the first is still pending, so one
  // fetch serves both.
  return state.data.pending_fetches.insert(key).second;
}

void live_request_fetch(const std::string& device, std::uint64_t id) {
  if (remote_request_fetch_in(remote_feed_state(), {device, id})) feed_fetch_start(device, id);
}

void clear_pending_fetch(const std::string& device, std::uint64_t id) {
  auto& state = remote_feed_state();
  std::lock_guard lock(state.mu);
  // Until the key is erased here, further requests for this thread start nothing.
  state.data.pending_fetches.erase({device, id});
}

}  // namespace mirvane::core
