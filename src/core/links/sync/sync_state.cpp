#include "core/links/sync/sync_state.h"

#include "core/links/live/feed_hash.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/threads/thread_paths.h"

#include <map>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct SyncState {
  std::vector<Workspace> workspaces;
  std::vector<Bot> bots;
  std::vector<Group> groups;
  std::vector<PendingThreadDelete> pending_deletes;
  std::map<std::uint64_t, Thread> threads;
  std::set<std::uint64_t> private_threads;
  std::set<std::uint64_t> member_threads;
  std::set<std::string> bots_unsupported;
  std::map<std::string, DeviceVersion> device_versions;
};

std::mutex& sync_mu() {
  static auto* m = new std::mutex;
  return *m;
}
SyncState& state() {
  static auto* s = new SyncState;
  return *s;
}

void rebuild_id_sets(SyncState& s, const std::vector<Thread>& threads) {
  std::set<std::uint64_t> priv, members;
  for (const auto& t : threads) {
    if (thread_private(t)) priv.insert(t.id);
    if (t.member_of) members.insert(t.id);
  }
  s.private_threads = std::move(priv);
  s.member_threads = std::move(members);
}

}  // namespace

ThreadSyncVersion thread_sync_version(const Thread& t) {
  ThreadSyncVersion v;
  v.title = t.title;
  v.agent = t.agent;
  v.updated_at = t.updated_at;
  v.items = t.items.size();
  v.last = t.items.empty() ? 0 : item_json_hash(t.items.back()).second;
  v.content = transcript_fingerprint(t.items);
  v.settled = t.settled;
  return v;
}

bool thread_private(const Thread& t) { return t.bot || t.group || t.member_of; }
bool thread_shareable(const Thread& t) { return !t.machine && !thread_private(t); }

void sync_publish_threads_state(const std::vector<Thread>& threads) {
  // Versions and copies are made before the lock is taken; only the
  // exchange runs under it.
  std::map<std::uint64_t, ThreadSyncVersion> stored;
  {
    std::lock_guard lock(sync_mu());
    for (const auto& [id, t] : state().threads) stored.emplace(id, thread_sync_version(t));
  }
  std::set<std::uint64_t> shareable;
  std::vector<Thread> fresh;
  for (const auto& t : threads) {
    if (!thread_shareable(t)) continue;
    shareable.insert(t.id);
    auto it = stored.find(t.id);
    if (it == stored.end() || !(it->second == thread_sync_version(t))) fresh.push_back(t);
  }
  std::lock_guard lock(sync_mu());
  auto& s = state();
  rebuild_id_sets(s, threads);
  std::erase_if(s.threads, [&](const auto& entry) { return !shareable.count(entry.first); });
  for (auto& t : fresh) {
    const std::uint64_t id = t.id;
    s.threads.insert_or_assign(id, std::move(t));
  }
}

void sync_publish_thread(const Thread& thread) {
  if (!thread_shareable(thread)) return;
  Thread copy = thread;
  std::lock_guard lock(sync_mu());
  state().threads.insert_or_assign(copy.id, std::move(copy));
}

void sync_publish_workspaces(const std::vector<Workspace>& workspaces) {
  std::vector<Workspace> copy = workspaces;
  std::lock_guard lock(sync_mu());
  state().workspaces.swap(copy);
}

void sync_publish_bots(const std::vector<Bot>& bots, const std::vector<Group>& groups) {
  std::vector<Bot> b = bots;
  std::vector<Group> g = groups;
  std::lock_guard lock(sync_mu());
  state().bots.swap(b);
  state().groups.swap(g);
}

std::optional<Thread> sync_published_thread(std::uint64_t id) {
  std::lock_guard lock(sync_mu());
  auto it = state().threads.find(id);
  if (it == state().threads.end()) return std::nullopt;
  return it->second;
}

std::vector<Thread> sync_published_threads() {
  std::lock_guard lock(sync_mu());
  std::vector<Thread> out;
  out.reserve(state().threads.size());
  for (const auto& [id, t] : state().threads) out.push_back(t);
  return out;
}

std::vector<Workspace> sync_published_workspaces() {
  std::lock_guard lock(sync_mu());
  return state().workspaces;
}

std::pair<std::vector<Bot>, std::vector<Group>> sync_published_bots() {
  std::lock_guard lock(sync_mu());
  return {state().bots, state().groups};
}

std::optional<std::string> sync_store_thread_copy(const Thread& thread) {
  Thread copy = thread;
  std::lock_guard lock(sync_mu());
  auto& s = state();
  if (thread_private(copy) || s.private_threads.count(copy.id))
    return std::string("thread is private to this device");
  if (auto it = s.threads.find(copy.id);
      it != s.threads.end() && it->second.items.size() > copy.items.size())
    return std::string("this copy of the thread is behind the one here");
  const std::uint64_t id = copy.id;
  s.threads.insert_or_assign(id, std::move(copy));
  return std::nullopt;
}

SyncRemoved sync_remove_thread_copy(std::uint64_t id) {
  SyncRemoved out;
  std::lock_guard lock(sync_mu());
  auto& s = state();
  if (s.member_threads.count(id)) {
    out.refused = true;
    return out;
  }
  if (auto node = s.threads.extract(id)) out.copy = std::move(node.mapped());
  return out;
}

bool sync_worktree_in_use(const Worktree& wt) {
  std::lock_guard lock(sync_mu());
  for (const auto& [id, t] : state().threads) {
    if (!t.worktree) continue;
    if (!wt.id.empty() && t.worktree->id == wt.id) return true;
    if (paths_equal_normalized(t.worktree->path.string(), wt.path.string())) return true;
  }
  return false;
}

bool sync_allowed_for_device(std::string_view device) {
  return !is_ssh_device_id(device) || ssh_device_has_core(device);
}

void sync_queue_thread_push(std::string device, std::uint64_t thread_id,
                            std::optional<std::pair<std::filesystem::path, Worktree>> checkout) {
  if (!sync_allowed_for_device(device)) return;
  std::lock_guard lock(sync_mu());
  state().pending_deletes.push_back({std::move(device), thread_id, std::move(checkout)});
}

std::vector<PendingThreadDelete> sync_take_pending_deletes() {
  std::lock_guard lock(sync_mu());
  return std::exchange(state().pending_deletes, {});
}

void sync_requeue_pending_deletes(std::vector<PendingThreadDelete> entries) {
  std::lock_guard lock(sync_mu());
  auto& q = state().pending_deletes;
  for (auto& e : entries) q.push_back(std::move(e));
}

std::optional<DeviceVersion> sync_device_version(const std::string& device) {
  std::lock_guard lock(sync_mu());
  auto it = state().device_versions.find(device);
  if (it == state().device_versions.end()) return std::nullopt;
  return it->second;
}

void sync_set_device_version(const std::string& device, DeviceVersion version) {
  std::lock_guard lock(sync_mu());
  state().device_versions.insert_or_assign(device, std::move(version));
}

std::set<std::string> sync_bots_unsupported() {
  std::lock_guard lock(sync_mu());
  return state().bots_unsupported;
}

void sync_mark_bots_unsupported(const std::string& device, bool unsupported) {
  std::lock_guard lock(sync_mu());
  if (unsupported) state().bots_unsupported.insert(device);
  else state().bots_unsupported.erase(device);
}

void sync_state_reset_for_tests() {
  std::lock_guard lock(sync_mu());
  state() = SyncState{};
}

}  // namespace mirvane::core
