/*
 * Pushes the stored state out in two directions: to the sync side, for other devices and the live
 * feed, and to the app database. Saving publishes first and writes second, so a state without a
 * database is still published. The database steps do not depend on each other's success: a failed
 * one is reported and the next still runs.
 */
#include "core/hub/hub_save.h"

#include "base/diag.h"
#include "core/db/settings_keys.h"
#include "core/db/task_store.h"
#include "core/db/thread_db.h"
#include "core/hub/methods_bots_list.h"
#include "core/live/thread_republish.h"
#include "core/sync/sync_state.h"
#include "core/threads/thread_scopes.h"

#include <fmt/format.h>

namespace mirvane::core {

void sync_publish_store(const StoredState& store) {
  // Every thread of this device, private ones too: an agent thread's file
  // operations are judged by its level and folders.
  thread_scopes_publish(store.threads, store.workspaces);
  sync_publish_threads_state(store.threads);
  std::vector<Workspace> local;
  // Only workspaces that carry no device are this device's own to publish.
  for (const auto& w : store.workspaces)
    if (!w.device) local.push_back(w);
  sync_publish_workspaces(local);
  auto [bots, groups] = local_bot_records(store);
  sync_publish_bots(bots, groups);
}

void save_desktop_changes(StoredState& store) {
  sync_publish_store(store);
  sync_publish_threads(store.threads);
  if (!store.app_db) return;
  AppDb& db = *store.app_db;
  db_write_pref_keys(db, store.prefs, store.workspaces, store.bots, store.groups);
  if (auto s = db_save_scheduled_tasks(db, store.tasks); !s.ok())
    base::diag(fmt::format("saving scheduled tasks failed: {:#}", s.error()));
  auto local = threads_stored_locally(store.threads);
  // False means that the writer did not take the threads, so they are saved directly on this
  // handle instead.
  if (!db_queue_thread_save(local)) {
    if (auto s = db_save_threads(db, local); !s.ok())
      base::diag(fmt::format("saving threads failed: {:#}", s.error()));
  }
}

}  // namespace mirvane::core
