#include "core/hub/actor/hub_save.h"

#include "base/diag.h"
#include "core/model/db/settings_keys.h"
#include "core/model/db/task_store.h"
#include "core/model/db/thread_db.h"
#include "core/model/db/writer.h"
#include "core/model/lookup/workspace_lookup.h"
#include "core/links/live/thread_republish.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/sync/sync_state.h"
#include "core/model/threads/thread_scopes.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

std::pair<std::vector<Bot>, std::vector<Group>> local_bot_records(const StoredState& store) {
  std::pair<std::vector<Bot>, std::vector<Group>> out;
  for (const auto& b : store.bots)
    if (!b.device) out.first.push_back(b);
  for (const auto& g : store.groups)
    if (!g.device) out.second.push_back(g);
  return out;
}

void sync_publish_store(const StoredState& store) {
  // Every thread of this device, private ones too: an agent thread's file
  // operations are judged by its level and folders.
  thread_scopes_publish(store.threads, store.workspaces);
  // A thread lowered, or given fewer folders, keeps no terminal that
  // opened with more.
  pty_local_hold_to_thread_scopes();
  sync_publish_threads_state(store.threads);
  std::vector<Workspace> local;
  for (const auto& w : store.workspaces)
    if (!w.device) local.push_back(w);
  sync_publish_workspaces(local);
  auto [bots, groups] = local_bot_records(store);
  sync_publish_bots(bots, groups);
}

namespace {

// Without a writer: the list on the store's own handle.
void save_threads_here(StoredState& store) {
  auto local = threads_stored_locally(store.threads, store.queues);
  if (auto s = db_save_threads(*store.app_db, local, store.queues); !s.ok())
    base::diag(fmt::format("saving threads failed: {}", s.error()));
}

// The writer takes the one copy of the local threads made here.
void save_threads_only(StoredState& store) {
  auto local = threads_stored_locally(store.threads, store.queues);
  if (!db_queue_thread_save(std::move(local), store.queues)) save_threads_here(store);
}

}  // namespace

namespace {

// Everything save_desktop_changes does but the threads; false without a
// database handle.
bool publish_and_save_all_but_threads(StoredState& store) {
  project_names_refresh(store.workspaces);
  sync_publish_store(store);
  sync_publish_threads(store.threads);
  if (!store.app_db) return false;
  AppDb& db = *store.app_db;
  // This device's database keeps its own records only: the copies of other
  // devices' workspaces, bots, groups and tasks come from those devices.
  std::vector<Workspace> workspaces;
  for (const auto& w : store.workspaces)
    if (device_stored_locally(w.device)) workspaces.push_back(w);
  auto [bots, groups] = local_bot_records(store);
  db_write_pref_keys(db, store.prefs, workspaces, bots, groups);
  std::vector<ScheduledTask> tasks;
  for (const auto& t : store.tasks)
    if (!t.device) tasks.push_back(t);
  if (auto s = db_save_scheduled_tasks(db, tasks); !s.ok())
    base::diag(fmt::format("saving scheduled tasks failed: {}", s.error()));
  return true;
}

}  // namespace

void save_desktop_changes(StoredState& store) {
  if (publish_and_save_all_but_threads(store)) save_threads_only(store);
}

namespace {

// The hub's threads with their queue records, which are filled from the
// run state for this save only and handed to the writer as they are (the
// store's map is left empty); without a writer they are filled again and
// saved on the store's handle. Only with a database: without one there is
// nothing to fill them for.
void save_hub_threads(HubState& state) {
  StoredState& store = state.store;
  hub_fill_queues(state);
  auto local = threads_stored_locally(store.threads, store.queues);
  if (db_queue_thread_save(std::move(local), std::move(store.queues))) return;
  hub_fill_queues(state);
  save_threads_here(store);
}

// A save of every thread takes the streamed changes along.
void stream_taken_along(HubState& state) {
  state.stream_unsaved = 0;
  state.stream_threads.clear();
  for (auto& [id, run] : state.runs) run.stream_saved.reset();
}

}  // namespace

void save_desktop_changes(HubState& state) {
  if (state.saves_held > 0) {
    state.save_put_off = true;
    return;
  }
  stream_taken_along(state);
  if (publish_and_save_all_but_threads(state.store)) save_hub_threads(state);
}

HubSaveBatch::HubSaveBatch(HubState& state) : state_(state) { ++state_.saves_held; }

HubSaveBatch::~HubSaveBatch() {
  if (--state_.saves_held > 0 || !state_.save_put_off) return;
  state_.save_put_off = false;
  save_desktop_changes(state_);
}

void save_thread_changes(HubState& state) {
  stream_taken_along(state);
  if (state.store.app_db) save_hub_threads(state);
}

namespace {

// save_stream_changes; `durable` patches are on the disk when committed.
void save_stream_patches(HubState& state, bool durable) {
  if (!state.store.app_db || db_writer_take_full_save_wanted()) {
    save_thread_changes(state);
    return;
  }
  std::vector<ThreadPatch> patches;
  for (uint64_t id : state.stream_threads) {
    Thread* t = hub_state_thread(state, id);
    if (!t || !device_stored_locally(t->machine)) continue;
    StreamSaved& saved = filled(hub_run(state, id).stream_saved);
    if (saved.known > t->items.size()) saved = {};  // items went: hand over the whole thread
    // The items before the first one changed or added since the last
    // hand-over are the writer's already.
    ThreadPatch patch;
    patch.id = id;
    patch.first = std::min(saved.known, saved.changed.value_or(saved.known));
    patch.items.assign(std::span<const ChatItem>(t->items).subspan(patch.first));
    saved.known = t->items.size();
    saved.changed.reset();
    // The record goes along only when it changed since: one copy, which
    // the writer reads and this run keeps to compare the next save with.
    std::vector<ChatItem> items;
    items.swap(t->items);
    if (!saved.record || !(*saved.record == *t)) {
      saved.record = std::make_shared<const Thread>(*t);
      patch.record = saved.record;
    }
    items.swap(t->items);
    if (auto* p = hub_run_get(state, id, &ThreadRun::pending))
      patch.queue.pending.assign(p->begin(), p->end());
    if (auto* o = hub_run_get(state, id, &ThreadRun::open_turn))
      patch.queue.open_turn = *o;
    patch.durable = durable;
    patches.push_back(std::move(patch));
  }
  if (!db_queue_thread_patches(std::move(patches))) {
    // No writer: the whole list, on the state's own handle.
    save_thread_changes(state);
    return;
  }
  state.stream_unsaved = 0;
  state.stream_threads.clear();
}

}  // namespace

void save_stream_changes(HubState& state) { save_stream_patches(state, false); }

void hub_stream_mark_changed(HubState& state, uint64_t thread, std::size_t first) {
  state.stream_threads.insert(thread);
  auto& changed = filled(hub_run(state, thread).stream_saved).changed;
  changed = std::min(changed.value_or(first), first);
}

std::size_t hub_stream_items_waiting(const HubState& state, uint64_t thread) {
  const ThreadRun* run = hub_run_find(state, thread);
  const Thread* t = hub_state_thread(state, thread);
  if (!run || !t || !run->stream_saved || !run->stream_saved->changed) return 0;
  const std::size_t first = *run->stream_saved->changed;
  return first < t->items.size() ? t->items.size() - first : 0;
}

void save_turn_edge(HubState& state, uint64_t thread) {
  // A turn's edge changes the thread and its queue, which go to the writer;
  // the settings and tasks are saved where they change, not here (writing
  // them on the hub's thread would hold up every turn by a commit). The
  // writer has them before the threads are published, so its commit and
  // the wait for the disk run while the hub publishes.
  if (state.store.app_db) {
    state.stream_threads.insert(thread);
    save_stream_patches(state, true);
  } else {
    stream_taken_along(state);
  }
  sync_publish_store(state.store);
  sync_publish_threads(state.store.threads);
}

void hub_fill_queues(HubState& state) {
  auto& queues = state.store.queues;
  queues.clear();
  for (const auto& [thread, run] : state.runs) {
    if (run.pending && !run.pending->empty())
      queues[thread].pending.assign(run.pending->begin(), run.pending->end());
    if (run.open_turn) queues[thread].open_turn = *run.open_turn;
  }
}

}  // namespace mirvane::core
