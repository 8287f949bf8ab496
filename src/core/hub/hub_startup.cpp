/*
 * Brings the stored state into a shape the hub can run on, then starts the hub with it. Loading
 * repairs the records, moves files of older folder layouts into place, saves if something changed,
 * fails the task runs that were cut short, starts the background loops and at last hands the state
 * to the actor. The order matters: the file moves use the repaired thread list, and the store is
 * moved away at the end, so nothing may touch it after that.
 */
#include "core/hub/hub_startup.h"

#include "base/diag.h"
#include "core/db/settings_keys.h"
#include "core/hub/hub_helpers.h"
#include "core/hub/hub_ops.h"
#include "core/hub/hub_queue.h"
#include "core/hub/hub_save.h"
#include "core/hub/hub_tasks.h"
#include "core/i18n/i18n.h"
#include "core/paths.h"
#include "core/threads/chat_tabs.h"
#include "core/threads/thread_paths.h"

#include "base/uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

std::string new_prefixed_id(std::string_view prefix) {
  return fmt::format("{}_{}", prefix, base::uuid_hyphenated(base::uuid_v7()));
}

// None when the value is not an object, the key is missing or its value is not a string.
std::optional<std::string> value_text(const base::codec::Value& v, std::string_view key) {
  const auto* m = v.is_object() ? v.find(key) : nullptr;
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// The `member_of` test tells the chat itself from its topic threads, which carry the same bot.
bool is_bot_chat(const Thread& t) { return t.bot && !t.member_of && t.group; }
bool is_group_chat(const Thread& t) { return t.group && !t.bot; }

void log_move_failure(const fs::path& from, const fs::path& to, const std::error_code& ec) {
  base::diag(fmt::format("cannot move {} to {}: {}", from.string(), to.string(), ec.message()));
}

// Folders once kept per thread are merged into the workspace of the group or bot. A second run
// finds nothing left to move except entries whose names were taken, so running it at each start
// does no harm.
void repair_files(const StoredState& store) {
  const fs::path home = app_home_dir();
  for (const auto& t : store.threads) {
    const fs::path own = home / "threads" / std::to_string(t.id);
    if (is_group_chat(t) && !t.member_of) {
      if (auto g = t.group->group()) {
        // For thread 7 of group g, the contents of threads/7 go to groups/g/workspace.
        merge_folder_into(own, home / "groups" / *g / "workspace");
        move_file_if_absent(home / "groups" / *g / "MEMORY.md",
                            home / "groups" / *g / "profile" / "MEMORY.md");
      }
      continue;
    }
    std::optional<std::string> bot;
    if (t.bot && !t.member_of) {
      bot = t.bot;
    } else if (t.member_of) {
      // A member thread of a bot chat works in that bot's workspace.
      for (const auto& p : store.threads)
        if (p.id == *t.member_of && is_bot_chat(p)) bot = p.bot;
    }
    // Members of a group chat end up here without a bot, as do plain threads; their folders are
    // left where they are.
    if (!bot) continue;
    const fs::path ws = home / "bots" / *bot / "workspace";
    merge_folder_into(own, ws);
    merge_folder_into(home / "bots" / *bot / "threads" / std::to_string(t.id), ws);
  }
  for (const auto& b : store.bots) {
    auto id = value_text(b, "id");
    if (!id) continue;
    std::error_code ec;
    const fs::path threads = home / "bots" / *id / "threads";
    // Comes after the loop over the threads, which may have just emptied this folder. It is
    // removed only when nothing is left in it.
    if (fs::is_directory(threads, ec) && fs::is_empty(threads, ec)) fs::remove(threads, ec);
    move_file_if_absent(home / "bots" / *id / "MEMORY.md",
                        home / "bots" / *id / "profile" / "MEMORY.md");
  }
}

}  // namespace

void move_file_if_absent(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // An existing target wins and the source stays put, so nothing is overwritten.
  if (!fs::exists(from, ec) || fs::exists(to, ec)) return;
  // A rename does not create missing parent folders. An error here is not checked on its own,
  // because the rename then fails and is logged.
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  if (ec) log_move_failure(from, to, ec);
}

void merge_folder_into(const fs::path& from, const fs::path& into) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return;
  fs::create_directories(into, ec);
  if (ec) {
    log_move_failure(from, into, ec);
    return;
  }
  // The names are collected before anything is moved, since changing a directory while iterating
  // over it may skip or repeat entries.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& e : entries) {
    const fs::path target = into / e.filename();
    std::error_code ec2;
    // The link itself is examined, not what it points to, so a dangling link also counts as a
    // taken name.
    if (!fs::exists(fs::symlink_status(target, ec2))) {
      fs::rename(e, target, ec2);
      if (ec2) log_move_failure(e, target, ec2);
    } else if (fs::is_directory(fs::symlink_status(e, ec2)) &&
               fs::is_directory(fs::symlink_status(target, ec2))) {
      // Two real folders of the same name are merged level by level; a link to a folder is not
      // followed.
      merge_folder_into(e, target);
    }
    // A file whose name is taken in the target stays where it is: the
    // merge never overwrites and never deletes.
  }
  std::error_code ec3;
  // The source goes only if all its entries were moved; with one left behind, it stays.
  if (fs::is_empty(from, ec3) && !ec3) fs::remove(from, ec3);
}

// Returns whether the repairs that track it changed a record, so that the caller knows to save.
// The steps build on each other: empty threads go first, so the tab cleanup already sees them as
// missing.
bool hub_repair_store(StoredState& store, const std::string& device_name) {
  bool changed = false;
  auto& threads = store.threads;

  // Threads that hold nothing are dropped.
  auto before = threads.size();
  threads.erase(std::remove_if(threads.begin(), threads.end(),
                               [](const Thread& t) {
                                 return t.items.empty() && !t.bot && !t.group && !t.member_of;
                               }),
                threads.end());
  changed = changed || threads.size() != before;

  ensure_device_workspaces(store, device_name);

  // The machine preference follows the active workspace's device.
  std::optional<std::string> machine;
  if (store.prefs.active_workspace) {
    for (const auto& w : store.workspaces)
      if (w.id == *store.prefs.active_workspace) machine = w.device;
  }
  // Without an active workspace, or with one that has no device, this becomes none. Neither this
  // nor the tab cleanup sets `changed`; both are worked out again at each start.
  store.prefs.machine = machine;

  // Chat tabs keep only threads still open (not settled) that exist.
  std::set<uint64_t> open;
  for (const auto& t : threads)
    if (!t.settled) open.insert(t.id);
  for (auto& set : store.prefs.tabs) {
    auto& tabs = set.tabs;
    tabs.erase(std::remove_if(tabs.begin(), tabs.end(),
                              [&](const std::optional<uint64_t>& tab) {
                                // A tab that holds no thread is kept; only one naming a closed or
                                // missing thread goes.
                                return tab && !open.count(*tab);
                              }),
               tabs.end());
    // Keeps the active index within the list: with three tabs and the last one active, losing one
    // turns index 2 into 1. An empty list gets 0.
    if (set.active >= tabs.size()) set.active = tabs.empty() ? 0 : tabs.size() - 1;
  }
  chat_tabs_prune_deleted_threads(store.prefs.tabs, threads, store.workspaces);

  // Worktrees of the older layout get ids; one path, one id.
  std::map<std::string, std::string> by_path;
  for (auto& t : threads) {
    if (t.machine || !t.worktree || !t.worktree->id.empty()) continue;
    auto key = t.worktree->path.string();
    auto it = by_path.find(key);
    // Two threads on the same path share the id made for the first. Threads of another machine and
    // worktrees that already have an id were skipped above.
    if (it == by_path.end()) it = by_path.emplace(key, new_prefixed_id("wt")).first;
    t.worktree->id = it->second;
    changed = true;
  }

  // A task aimed at a bot chat or a group chat aims at the bot or group.
  for (auto& task : store.tasks) {
    if (task.target.kind != Target::Kind::Thread) continue;
    const Thread* t = nullptr;
    for (const auto& x : threads)
      if (x.id == task.target.thread) t = &x;
    // A missing thread leaves the task as it is, and a task aimed at a member thread keeps that
    // thread as its target.
    if (!t || t->member_of) continue;
    if (t->bot) {
      task.target = Target{Target::Kind::Bot, 0, *t->bot};
      changed = true;
    } else if (t->group && t->group->group()) {
      task.target = Target{Target::Kind::Group, 0, *t->group->group()};
      changed = true;
    }
  }

  // A local member thread works in its chat's folder, not a project.
  for (auto& t : threads) {
    if (!t.machine && t.member_of && t.project) {
      t.project.reset();
      changed = true;
    }
  }
  return changed;
}

// No run can still be going when the hub is only starting, so a task marked as running was cut
// short. The task and its open rows in `task_runs` are both set to failed with the same text.
bool hub_fail_interrupted_tasks(StoredState& store) {
  const std::string text = i18n_translate_owned("Mirvane quit before the run finished.");
  bool changed = false;
  const auto now = static_cast<int64_t>(std::time(nullptr));
  for (auto& task : store.tasks) {
    if (task.last_status != RunStatus::Running) continue;
    task.last_status = RunStatus::Failed;
    task.last_error = text;
    changed = true;
    if (store.app_db) {
      // Errors of this update are ignored: the task itself is repaired.
      auto st = store.app_db->conn.prepare(
          "UPDATE task_runs SET status = 'failed', error = ?2, finished_at = ?3 "
          "WHERE task_id = ?1 AND status = 'running'");
      if (st.ok()) {
        auto& s = st.value();
        // The update runs only if all three values were bound; it touches just the rows of this
        // task that are still running.
        if (s.bind(1, task.id).ok() && s.bind(2, text).ok() && s.bind(3, now).ok())
          (void)s.exec();
      }
    }
  }
  return changed;
}

// Takes the store as an argument, so a state without a database works too: the file moves and
// database writes are then left out.
HubCell load_hub_from(StoredState store, LocalSpawner spawner, std::function<void(HubNote)> sink) {
  return HubCell::create(
      std::move(spawner), std::move(sink), [&](const HubCtx& ctx) {
        bool changed = hub_repair_store(store, local_device_name());
        if (store.app_db) repair_files(store);
        if (changed) save_desktop_changes(store);
        hub_queue_task_start(ctx, sync_hub_install());
        // Runs before the task loop starts, so that only runs left over from the last session are
        // failed. It saves separately, as the earlier save happened before these changes.
        if (hub_fail_interrupted_tasks(store)) save_desktop_changes(store);
        hub_task_tick_loop_start(ctx);
        hub_hosts_loop_start(ctx);
        HubActor actor;
        // The store is moved here, which is why all repairs and saves come before it.
        actor.state = hub_state_new(std::move(store));
        return actor;
      });
}

std::optional<HubCell> load_hub(LocalSpawner spawner, std::function<void(HubNote)> sink) {
  StoredState store = db_open_and_load();
  // Running on defaults without a database would accept every later edit
  // and lose it: the service does not start then (the loader has already
  // said why), and the file is left as it is.
  if (!store.app_db) return std::nullopt;
  return load_hub_from(std::move(store), std::move(spawner), std::move(sink));
}

}  // namespace mirvane::core
