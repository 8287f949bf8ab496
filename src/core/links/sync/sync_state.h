// What this device offers other devices and what it learnt of them: the
// published threads, workspaces, bots and groups that the device methods
// answer from without waiting for the hub, the thread deletions waiting for
// their devices, and the other devices' `bots.list` support and versions.
//
// One process-wide record behind one mutex, taken only for short copies and
// never together with another lock.
#pragma once

#include "base/codec/value.h"
#include "core/model/bots/bot_records.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/worktree.h"
#include "core/model/workspaces/workspace.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// A thread deletion to deliver to the device that holds the thread, with
// the thread's checkout there (project folder, worktree).
struct PendingThreadDelete {
  std::string device;
  std::uint64_t thread_id = 0;
  std::optional<std::pair<std::filesystem::path, Worktree>> checkout;
};

// What "machine.info" reported for a device.
struct DeviceVersion {
  std::optional<std::string> version;
  bool self_update = false;
  bool operator==(const DeviceVersion&) const = default;
};

// Decides whether a published copy is stale.
struct ThreadSyncVersion {
  std::string title;
  std::string agent;
  std::uint64_t updated_at = 0;
  std::uint64_t items = 0;
  std::uint64_t last = 0;
  std::uint64_t content = 0;
  bool settled = false;
  bool operator==(const ThreadSyncVersion&) const = default;
};

ThreadSyncVersion thread_sync_version(const Thread& thread);

// No `machine`, `bot`, `group` or `member_of`: a thread of this device that
// other devices may read and replace.
bool thread_shareable(const Thread& thread);
// A bot chat, a group chat or a group member's thread.
bool thread_private(const Thread& thread);

// Publishing, by the hub after every save and once at service start.
// The whole thread list: the private id sets are rebuilt, threads no longer
// shareable leave, changed ones are copied again (unchanged ones are not).
void sync_publish_threads_state(const std::vector<Thread>& threads);
// One thread, when it is shareable.
void sync_publish_thread(const Thread& thread);
// The workspaces and the bots and groups of this device.
void sync_publish_workspaces(const std::vector<Workspace>& workspaces);
void sync_publish_bots(const std::vector<Bot>& bots, const std::vector<Group>& groups);

// The published records, copied under the lock.
std::optional<Thread> sync_published_thread(std::uint64_t id);
std::vector<Thread> sync_published_threads();
std::vector<Workspace> sync_published_workspaces();
std::pair<std::vector<Bot>, std::vector<Group>> sync_published_bots();

// "threads.put": stores a copy another device sent, unless it is private or
// behind the one here; the error text otherwise.
std::optional<std::string> sync_store_thread_copy(const Thread& thread);
// "threads.delete": none when the id is a group member's thread, else the
// removed copy (which may be empty: nothing was published).
struct SyncRemoved {
  bool refused = false;
  std::optional<Thread> copy;
};
SyncRemoved sync_remove_thread_copy(std::uint64_t id);
// A published thread uses this worktree (same id, or the same folder).
bool sync_worktree_in_use(const Worktree& wt);

// Deletions waiting for their devices. Nothing is queued for an SSH server
// that does not run the service.
void sync_queue_thread_push(std::string device, std::uint64_t thread_id,
                            std::optional<std::pair<std::filesystem::path, Worktree>> checkout);
std::vector<PendingThreadDelete> sync_take_pending_deletes();
void sync_requeue_pending_deletes(std::vector<PendingThreadDelete> entries);

// False only for an SSH server that does not run the service.
bool sync_allowed_for_device(std::string_view device);

std::optional<DeviceVersion> sync_device_version(const std::string& device);
void sync_set_device_version(const std::string& device, DeviceVersion version);
std::set<std::string> sync_bots_unsupported();
void sync_mark_bots_unsupported(const std::string& device, bool unsupported);

// Tests: back to the empty record.
void sync_state_reset_for_tests();

}  // namespace mirvane::core
