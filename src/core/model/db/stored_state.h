// The service's stored state, loaded once when the hub starts: the user's
// preferences, the threads, workspaces, bots, groups and scheduled tasks of
// this device, and the hub's own database handle.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/db/app_db.h"
#include "core/model/desktop_core/prefs.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/thread_queue_record.h"
#include "core/model/workspaces/workspace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

struct StoredState {
  Prefs prefs;
  std::vector<Thread> threads;
  // The stored queue records of this device's threads, by thread id. The
  // loader fills it; the hub refills it from its run state before every
  // save of the threads.
  std::map<uint64_t, ThreadQueueRecord> queues;
  std::vector<Workspace> workspaces;
  // Bots and groups: this device's, and those mirrored from other devices
  // (`device` set).
  std::vector<Bot> bots;
  std::vector<Group> groups;
  std::vector<ScheduledTask> tasks;
  // (row count, newest `updated_at`) of the task table at load.
  std::pair<int64_t, int64_t> tasks_stamp{0, 0};
  // The hub's handle; none when the database could not be opened, and then
  // nothing is stored for the rest of the run.
  std::optional<AppDb> app_db;
};

// The state of a service whose database is not available: default
// preferences, no records, no handle.
StoredState prefs_default();

// Opens the hub's handle on the app home's mirvane.db, reads the
// preferences, threads, workspaces, bots, groups and tasks of this device,
// runs the one-time agent-isolation migration (`isolated`: whether an agent
// now runs in a home of its own), starts the writer thread and refreshes the
// project names. Never fails: problems degrade to defaults and are reported
// on standard error.
StoredState db_open_and_load(const std::function<bool(std::string_view)>& isolated);

// The load of db_open_and_load from an open handle, without the writer:
// fills `state` (whose handle is `db`).
void db_load_stored_state(AppDb& db, StoredState& state);

// The one-time migration of stored threads for agent-home isolation: when
// `agent_isolation_version` is absent or 0, forgets the native session ids
// (and their `seen` counts) of agents that now run in a home of their own,
// saves the threads if any changed, and records version 1. A failed save
// leaves the version unset so the next start tries again.
void db_migrate_agent_isolation(AppDb& db, std::vector<Thread>& threads,
                                const std::function<bool(std::string_view)>& isolated);

}  // namespace mirvane::core
