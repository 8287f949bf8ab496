// Removing a thread from the hub with everything that hangs on it: its
// member threads and group, its place in the parent chat, its session and
// run tables, queued prompts and their images, files, worktree, tabs,
// scheduled tasks and the task runs in progress on it.
#include "core/hub/runs/hub_remove_thread.h"

#include "core/model/db/task_runs.h"
#include "core/hub/actor/hub_save.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/sync/sync_state.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/desktop_core/chat_tabs.h"
#include "core/model/threads/thread_files.h"
#include "core/model/threads/worktree.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/session_methods.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Takes the thread out of its parent chat's `members` and `topics`.
void leave_parent_chat(Thread& parent, uint64_t id) {
  chat_drop_member_threads(*parent.group, {id});
  chat_drop_topics_in(*parent.group, id);
}

// Drops the thread's run record and its place in the run indexes: a live
// session is closed on its agent daemon, a cloud turn is stopped and the
// images of its queued prompts are deleted. Its note, its delegation, the
// bots that failed as lead in its round and its open turn have always
// outlived the thread, and still do.
void drop_run(HubState& s, uint64_t id) {
  s.running.erase(id);
  s.unread.erase(id);
  s.loading_remote.erase(id);
  auto found = s.runs.find(id);
  if (found == s.runs.end()) return;
  ThreadRun& run = found->second;
  if (run.session)
    agent_bridge_session_close(agent_bridge_client(run.session->device, kZorbelService),
                               run.session->session_id);
  if (run.cloud_turn_stop) run.cloud_turn_stop->store(true);
  if (run.pending)
    for (const auto& prompt : *run.pending) delete_prompt_images(prompt.message.images);
  ThreadRun kept;
  kept.note = std::move(run.note);
  kept.delegation = std::move(run.delegation);
  kept.group.failed_bots = std::move(run.group.failed_bots);
  kept.open_turn = std::move(run.open_turn);
  run = std::move(kept);
}

// Whether a thread other than `id` uses the worktree.
bool worktree_shared(const HubState& s, uint64_t id, const Worktree& wt) {
  return std::any_of(s.store.threads.begin(), s.store.threads.end(), [&](const Thread& t) {
    return t.id != id && t.worktree && worktree_eq(*t.worktree, wt);
  });
}

// Removes the tabs that show the thread from one tab set.
void close_thread_tabs(TabSet& set, uint64_t id) {
  for (std::size_t i = 0; i < set.tabs.size();) {
    if (set.tabs[i] != std::optional<uint64_t>(id)) {
      ++i;
      continue;
    }
    const bool was_last = i + 1 == set.tabs.size();
    set.tabs.erase(set.tabs.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < set.active) {
      --set.active;
    } else if (i == set.active && was_last) {
      set.active = set.tabs.empty() ? 0 : set.tabs.size() - 1;
    }
    chat_tabs_normalize(set);
  }
  chat_tabs_normalize(set);
}

// Whether a scheduled task belongs with the thread: it targets the thread
// (or its group) and lives where the thread runs.
bool task_of_thread(const ScheduledTask& task, uint64_t id, const std::optional<std::string>& group,
                    const std::optional<std::string>& machine) {
  const Target& target = task.target;
  const bool targets = (target.kind == Target::Kind::Thread && target.thread == id) ||
                       (group && target.kind == Target::Kind::Group && target.id == *group);
  if (!targets) return false;
  if (task.device) return machine == task.device;
  return !machine || (is_ssh_device_id(*machine) && !ssh_device_has_core(*machine));
}

// Fails the scheduled-task runs in progress on the thread. True when a
// task changed.
bool fail_runs_on_thread(HubState& s, uint64_t id) {
  std::vector<std::string> keys;
  for (const auto& [turn, run] : s.task_runs.turns)
    if (run.second == id) keys.push_back(turn);
  bool changed = false;
  for (const auto& key : keys) {
    auto entry = s.task_runs.turns.find(key);
    const std::string task_id = entry->second.first;
    s.task_runs.turns.erase(entry);
    auto task = std::find_if(s.store.tasks.begin(), s.store.tasks.end(),
                             [&](const ScheduledTask& t) { return t.id == task_id; });
    if (task == s.store.tasks.end()) continue;
    task->last_status = RunStatus::Failed;
    task->last_error = i18n_translate_owned("The thread was deleted during the run.");
    changed = true;
    auto row = s.task_runs.open.find(task_id);
    if (row == s.task_runs.open.end()) continue;
    const int64_t row_id = row->second;
    s.task_runs.open.erase(row);
    if (s.store.app_db)
      task_runs_finish(*s.store.app_db, row_id, RunStatus::Failed, task->last_error,
                       task->last_thread, std::max<int64_t>(utc_now_secs(), 0));
  }
  return changed;
}

}  // namespace

void hub_remove_thread(HubState& s, const HubCtx& ctx, uint64_t id, bool propagate) {
  // A thread of another device is deleted there too, with its checkout
  // there, once the device sync reaches that device.
  if (const Thread* t = hub_state_thread(s, id); propagate && t && t->machine && !t->member_of) {
    std::optional<std::pair<std::filesystem::path, Worktree>> checkout;
    if (t->worktree) checkout.emplace(t->project.value_or(t->worktree->repo), *t->worktree);
    sync_queue_thread_push(*t->machine, id, std::move(checkout));
  }
  // 1-4. Member threads go first, and a group chat takes its group along.
  std::vector<uint64_t> members;
  for (const auto& m : s.store.threads)
    if (m.member_of == id) members.push_back(m.id);
  std::optional<uint64_t> parent;
  std::optional<std::string> group;
  if (const Thread* t = hub_state_thread(s, id)) {
    parent = t->member_of;
    if (t->group && !t->bot) group = t->group->group();
  }
  if (group) {
    std::erase_if(s.store.groups, [&](const Group& g) { return g.id == *group; });
  }
  for (uint64_t m : members) hub_remove_thread(s, ctx, m, false);
  // 5. The parent chat forgets the member.
  if (parent) {
    if (Thread* p = hub_state_thread(s, *parent); p && p->group) {
      leave_parent_chat(*p, id);
      hub_emit(ctx, HubEvent::thread_changed(*parent));
    }
  }
  // 6-8 and 13. The run record with its queued prompts and their images,
  // the unread mark and the opened thread.
  drop_run(s, id);
  if (s.opened_thread == id) s.opened_thread.reset();
  // 9-11. Files and worktree of a thread of this device; the record.
  std::optional<std::string> machine;
  if (const Thread* t = hub_state_thread(s, id)) {
    machine = t->machine;
    thread_remove_files(*t);
    if (t->worktree && !t->machine && !worktree_shared(s, id, *t->worktree)) {
      // Only a checkout this program made goes: a record received from
      // another device can name any folder.
      auto removal = rt_spawn([wt = *t->worktree] {
        (void)worktree_remove_checked(wt);
        return base::Unit{};
      });
      (void)removal;
    }
  }
  std::erase_if(s.store.threads, [&](const Thread& t) { return t.id == id; });
  // 12. Tabs.
  for (auto& set : s.store.prefs.tabs) close_thread_tabs(set, id);
  // 14-15. Scheduled tasks of the thread, and runs in progress on it.
  const std::size_t tasks_before = s.store.tasks.size();
  std::erase_if(s.store.tasks,
                [&](const ScheduledTask& task) { return task_of_thread(task, id, group, machine); });
  bool tasks_changed = s.store.tasks.size() != tasks_before;
  tasks_changed = fail_runs_on_thread(s, id) || tasks_changed;
  // 16-17.
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_removed(id));
  if (tasks_changed) hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TasksChanged));
  hub_touch(ctx);
}

}  // namespace mirvane::core
