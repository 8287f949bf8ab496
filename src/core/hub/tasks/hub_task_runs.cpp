/*
 * Carries a task from its edit or start to a prompt in a thread or chat, and from the end of that
 * turn back to a result. A start writes a run log row, marks the task Running, saves, and then
 * delivers by target; a fresh worktree waits for git facts in between. Two maps tie the steps
 * together: `turns` leads from a turn to its task, `open` from a task to its unfinished log row.
 * Operations on another device's tasks are forwarded there, while the copy here is changed ahead
 * of that device's list.
 */
#include "core/hub/tasks/hub_task_runs.h"

#include "base/diag.h"
#include "base/utf8.h"
#include "core/model/db/task_runs.h"
#include "core/hub/tasks/forward_task_op.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/tasks/hub_git_facts.h"
#include "core/hub/bots/hub_group_send.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/prompt_queue.h"
#include "core/hub/tasks/remote_task_params.h"
#include "core/hub/runs/remote_updates.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/tasks/task_view.h"
#include "core/model/threads/thread_new.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

namespace {

void announce(const HubCtx& ctx) { hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TasksChanged)); }

std::optional<int64_t> next_run_if_enabled(const ScheduledTask& t) {
  return hub_task_next_run(t, utc_now_secs());
}

base::codec::Value id_params(std::string_view id) {
  base::codec::Value p = base::codec::Value::object();
  p.set("id", base::codec::Value(std::string(id)));
  return p;
}

// Points into the task list, so the result must not be used after tasks are added or erased. Null
// when no task has the id.
ScheduledTask* find_task(HubState& s, std::string_view id) {
  for (auto& t : s.store.tasks)
    if (t.id == id) return &t;
  return nullptr;
}

// The device a task lives on; none for this one. The tasks of an SSH
// server without a core service of its own live here.
std::optional<std::string> owning_device(const ScheduledTask& t) {
  if (t.device) return t.device;
  const auto& m = t.context.machine;
  // "peer:a" counts as a device. A name starting with "ssh:" does so if the server has a core;
  // otherwise the task is kept and run here.
  if (m && (m->rfind("ssh:", 0) != 0 || ssh_device_has_core(*m))) return m;
  return std::nullopt;
}

// The device's name in the host list, else the name the task kept, else
// its id.
std::string device_name_or(const HubState& s, const std::string& device,
                           const std::optional<std::string>& kept) {
  std::string listed = hub_device_name(s, device);
  // A listed name equal to the id is taken as no name found, and the kept name steps in unless it
  // is empty.
  if (listed == device && kept && !kept->empty()) return *kept;
  return listed;
}

// A run log row for the run's start: a row id, none, or already recorded.
struct RunRecord {
  std::optional<int64_t> row;
  // True when the due time has a row already, which means that this occurrence must not run again.
  bool already = false;
};

RunRecord record_task_run_start(HubState& s, std::string_view id, std::optional<int64_t> due) {
  // Without a database, or when the insert fails below, the result is empty and `already` stays
  // false: the run goes on without a log row.
  if (!s.store.app_db) return {};
  auto r = task_runs_start(*s.store.app_db, id, due, utc_now_secs());
  if (!r.ok()) {
    base::diag(fmt::format("recording a scheduled run failed: {}", r.error().full()));
    return {};
  }
  if (r.value()) return {r.value(), false};
  // No new row means a duplicate only for a scheduled run. A run by hand has no due time that
  // could be taken.
  return {std::nullopt, due.has_value()};
}

UserMessage task_message(const ScheduledTask& task) {
  UserMessage m = UserMessage::from_text(task.prompt);
  m.task = task.id;
  return m;
}

// Queues the prompt and ties its turn to the task, which is how finish_task_run later finds the
// task to close.
void run_in_thread(HubState& s, const HubCtx& ctx, const ScheduledTask& task, uint64_t thread) {
  UserMessage m = task_message(task);
  // Applies when the thread is the one the task continues. A thread just made for this run does
  // not match the target and is not marked.
  m.fresh = task.fresh && task.target.kind == Target::Kind::Thread && task.target.thread == thread;
  m.at = static_cast<uint64_t>(utc_now_secs());
  std::string turn = enqueue_prompt(s, ctx, thread, std::move(m));
  s.task_runs.turns[turn] = {task.id, thread};
  // `task` is a copy, so the stored record is looked up by id; it may have been deleted while the
  // git facts were fetched.
  if (auto* t = find_task(s, task.id)) t->last_thread = thread;
  save_desktop_changes(s);
  announce(ctx);
  hub_emit(ctx, HubEvent::thread_changed(thread));
}

// Takes the first `n` characters (not bytes) of a UTF-8 text.
std::string first_chars(const std::string& text, size_t n) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 110 is 6 and means two bytes, 1110 is 14 and means
    // three, 11110 is 30 and means four. For "é" the lead byte C3 shifted right by five is 6, so
    // two bytes are taken. A byte that fits no pattern counts as one character.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A character cut off at the end of the text must not carry the index past it.
    i = std::min(text.size(), i + len);
    ++count;
  }
  return text.substr(0, i);
}

}  // namespace

// Builds a thread from the task's context, puts it at the front of the list and queues the prompt
// in it. `git` is given when the facts for a fresh worktree have come back, and empty otherwise.
void hub_task_run_in_new_thread(HubState& s, const HubCtx& ctx, const ScheduledTask& task,
                                std::optional<ProjectGit> git) {
  const RunContext& c = task.context;
  // The loop below raises the proposed id until no stored thread has it: with 7 and 8 taken, a
  // proposed 7 becomes 9.
  Thread t = thread_new(c.project, c.agent, c.access);
  while (hub_state_thread(s, t.id)) ++t.id;
  if (c.machine) {
    t.machine = c.machine;
    t.machine_name = device_name_or(s, *c.machine, c.machine_name);
  }
  // Taken over only if the workspace still exists, so the thread does not point to a removed one.
  for (const auto& w : s.store.workspaces)
    if (c.workspace && w.id == *c.workspace) t.workspace = c.workspace;
  t.model = c.model;
  t.effort = c.effort;
  t.title = first_chars(task.title, 60);
  t.task = task.id;
  // A worktree to reuse wins over git facts, and the start branch is then left unset.
  if (c.reuse_worktree) {
    t.worktree = c.reuse_worktree;
  } else {
    if (git) t.worktree = thread_create_worktree(*git, t.id, t.title);
    t.start_branch = c.start_branch;
  }
  // Kept aside because the thread is moved into the list on the next line.
  const uint64_t id = t.id;
  s.store.threads.insert(s.store.threads.begin(), std::move(t));
  run_in_thread(s, ctx, task, id);
}

namespace {

bool local_bot_exists(const HubState& s, std::string_view id) {
  return local_record_by_id(s.store.bots, id) != nullptr;
}

// Sends the prompt to a group chat, which may open several turns. They are all tied to the same
// task, and the first one to end decides the run's result.
void run_in_chat(HubState& s, const HubCtx& ctx, const ScheduledTask& task, uint64_t chat) {
  auto turns = hub_send_to_group(s, ctx, chat, task_message(task));
  if (turns.empty())
    return hub_fail_task_run(s, ctx, task.id, i18n_translate_owned("No bot in the chat could answer."));
  for (auto& turn : turns) s.task_runs.turns[turn] = {task.id, chat};
  if (auto* t = find_task(s, task.id)) t->last_thread = chat;
  save_desktop_changes(s);
  announce(ctx);
}

// Ends in one of three ways: a prompt is queued, the run is failed with a reason, or the git query
// is started and the run goes on from there. The task must already be marked Running and its log
// row be in `open`, so that a failure here can close it.
void deliver(HubState& s, const HubCtx& ctx, const ScheduledTask& task) {
  auto fail = [&](std::string_view text) {
    hub_fail_task_run(s, ctx, task.id, i18n_translate_owned(text));
  };
  switch (task.target.kind) {
    case Target::Kind::Thread: {
      const Thread* t = hub_state_thread(s, task.target.thread);
      if (!t) return fail("The thread it continues was deleted.");
      if (t->settled) return fail("The thread it continues is archived. Unarchive it to let the task run.");
      return run_in_thread(s, ctx, task, t->id);
    }
    case Target::Kind::Bot: {
      // The chat is opened only for a bot that still exists; otherwise both cases end in the same
      // failure.
      auto chat = local_bot_exists(s, task.target.id) ? hub_open_bot_chat(s, ctx, task.target.id)
                                                      : std::nullopt;
      if (!chat) return fail("The bot it talks to was deleted.");
      // Marked before the prompt is sent, and only on a chat that carries a group object.
      if (task.fresh)
        if (Thread* t = hub_state_thread(s, *chat); t && t->group && t->group->value.is_object())
          t->group->value.set("new_topic", base::codec::Value(true));
      return run_in_chat(s, ctx, task, *chat);
    }
    case Target::Kind::Group: {
      // Takes the first local thread with this group id. Threads on another machine and chats with
      // a single bot are passed over.
      for (const auto& t : s.store.threads)
        if (!t.machine && t.group && !t.bot && t.group->group() == task.target.id)
          return run_in_chat(s, ctx, task, t.id);
      return fail("The group it talks to was deleted.");
    }
    case Target::Kind::NewThread:
      // A run in a fresh worktree first needs the project's git facts; the
      // run goes on when they come back.
      if (task.context.project && task.context.worktree && !task.context.reuse_worktree)
        return hub_task_git_facts_start(ctx, task, *task.context.project, task.context.machine);
      // Reached without a project, without the wish for a worktree, or with one to reuse; no facts
      // are needed then.
      return hub_task_run_in_new_thread(s, ctx, task, std::nullopt);
  }
}

}  // namespace

// Adds or replaces a task. A local one is saved here; another device's is sent to that device, as
// an update if a copy is known here and as a creation if not.
void hub_task_save(HubState& s, const HubCtx& ctx, ScheduledTask task) {
  auto device = owning_device(task);
  auto& list = s.store.tasks;
  // Matched by id and owner together, so a task with the same id on another device is not
  // overwritten.
  auto it = std::find_if(list.begin(), list.end(), [&](const ScheduledTask& t) {
    return t.id == task.id && t.device == device;
  });
  // If neither the schedule nor the enabled flag changed, the next run stays as the caller passed
  // it. Editing just the title therefore does not push a due time on.
  auto keep_or_set = [&](const ScheduledTask& old) {
    bool same = old.schedule == task.schedule && old.enabled == task.enabled;
    if (!same) task.next_run_at = next_run_if_enabled(task);
  };
  if (device) {
    // Another device's task is edited there; the copy here follows ahead
    // of that device's list. A new one appears with that list.
    const std::string name = device_name_or(s, *device, task.context.machine_name);
    task.device = device;
    task.context.machine = device;
    task.context.machine_name = name;
    if (it == list.end()) {
      // Parameters that cannot be built end the creation here: the reason is printed, nothing is
      // sent and the list stays as it was.
      auto params = remote_create_params(task);
      if (!params.ok()) {
        base::diag(fmt::format("remote tasks.create on {}: {}", *device, params.error().full()));
        return;
      }
      forward_task_operation(*device, name, "tasks.create", std::move(params).value());
      return;
    }
    keep_or_set(*it);
    // Built before the task is moved into the list on the next line.
    base::codec::Value params = remote_update_params(task);
    *it = std::move(task);
    announce(ctx);
    forward_task_operation(*device, name, "tasks.update", std::move(params));
    return;
  }
  if (it != list.end()) {
    keep_or_set(*it);
    *it = std::move(task);
  } else {
    task.next_run_at = next_run_if_enabled(task);
    list.push_back(std::move(task));
  }
  save_desktop_changes(s);
  announce(ctx);
}

void hub_task_set_enabled(HubState& s, const HubCtx& ctx, std::string_view id, bool enabled) {
  ScheduledTask* t = find_task(s, id);
  if (!t) return;
  t->enabled = enabled;
  // Enabling counts the next run from now, and disabling clears it.
  t->next_run_at = next_run_if_enabled(*t);
  if (t->device) {
    const std::string device = *t->device;
    base::codec::Value params = id_params(id);
    params.set("enabled", base::codec::Value(enabled));
    forward_task_operation(device, device_name_or(s, device, t->context.machine_name), "tasks.update",
                           std::move(params));
  } else {
    save_desktop_changes(s);
  }
  announce(ctx);
}

// None when the task is disabled or its schedule has no run left, so callers can store the result
// directly as the next run.
std::optional<int64_t> hub_task_next_run(const ScheduledTask& task, int64_t now) {
  if (!task.enabled) return std::nullopt;
  auto next = schedule_next_run(task.schedule, now);
  // A one-time schedule simply has no run left; a recurring one without a
  // next run is malformed, and says so once each time it is set.
  if (!next && task.schedule.kind != ScheduleKind::At)
    base::diag(fmt::format("scheduled task {} has no next run: its schedule \"{}\" ({}) cannot be read",
                           task.id, task.schedule.expr,
                           task.schedule.timezone.empty() ? std::string("UTC") : task.schedule.timezone));
  return next;
}

void hub_task_delete(HubState& s, const HubCtx& ctx, std::string_view id) {
  auto& list = s.store.tasks;
  const ScheduledTask* first = find_task(s, id);
  // An id that is not in the list counts as local; there is nothing to forward then.
  bool local = !first || !first->device;
  // Must come before the erase, because `first` points into the list.
  if (!local) forward_task_operation(*first->device, device_name_or(s, *first->device, first->context.machine_name), "tasks.delete", id_params(id));
  list.erase(std::remove_if(list.begin(), list.end(), [&](const ScheduledTask& t) { return t.id == id; }),
             list.end());
  if (local) {
    // A turn of this task that ends later is then ignored by finish_task_run.
    std::erase_if(s.task_runs.turns, [&](const auto& e) { return e.second.first == id; });
    s.task_runs.open.erase(std::string(id));
    save_desktop_changes(s);
  }
  announce(ctx);
}

void hub_task_run_now(HubState& s, const HubCtx& ctx, std::string_view id) {
  ScheduledTask* t = find_task(s, id);
  if (t && t->device) {
    // Another device runs its own tasks; the copy here shows it running
    // until that device's list comes back.
    t->last_status = RunStatus::Running;
    forward_task_operation(*t->device, device_name_or(s, *t->device, t->context.machine_name), "tasks.run", id_params(id));
    announce(ctx);
    return;
  }
  // Without a due time the start counts as made by hand: the next run is not moved, and a one-time
  // task stays enabled.
  hub_start_task_run(s, ctx, id, std::nullopt);
}

// Starts one run; `due` is the scheduled time it answers, or none for a start by hand. The order
// matters: the log decides first whether this time has already run, then the record is changed,
// saved and announced, and delivery comes last.
void hub_start_task_run(HubState& s, const HubCtx& ctx, std::string_view id,
                        std::optional<int64_t> due) {
  const int64_t now = utc_now_secs();
  auto& list = s.store.tasks;
  // A running task is not started a second time; it is passed over just like an unknown id.
  auto it = std::find_if(list.begin(), list.end(), [&](const ScheduledTask& t) {
    return t.id == id && t.last_status != RunStatus::Running;
  });
  if (it == list.end()) return;
  RunRecord rec = record_task_run_start(s, id, due);
  if (rec.already) {
    // The next run must still move on, or the following passes would find the same due time again.
    it->next_run_at = hub_task_next_run(*it, now);
    save_desktop_changes(s);
    announce(ctx);
    return;
  }
  it->last_status = RunStatus::Running;
  it->last_error.reset();
  it->run_count += 1;
  it->last_run_at = now;
  if (due) {
    // Disabled before the next run is worked out, which then gives none even if the date still
    // lies ahead.
    if (it->schedule.kind == ScheduleKind::At) it->enabled = false;
    it->next_run_at = hub_task_next_run(*it, now);
  }
  // Delivery can fail the run and so change the stored record; it works from this copy, which
  // stays as it was at the start.
  ScheduledTask copy = *it;
  base::diag("task run started", {{"task", copy.id}, {"by", due ? "schedule" : "hand"}});
  // Has to be set before delivery, since a run that fails there closes its row through this entry.
  if (rec.row) s.task_runs.open[copy.id] = *rec.row;
  save_desktop_changes(s);
  announce(ctx);
  deliver(s, ctx, copy);
}

// Ends a run that did not get as far as a turn, such as one whose thread is gone or whose project
// has no repository. It leaves `turns` alone, sets the error on the record and closes the log row
// if there is one.
void hub_fail_task_run(HubState& s, const HubCtx& ctx, std::string_view id,
                       const std::string& error) {
  ScheduledTask* t = find_task(s, id);
  if (!t) return;
  base::diag("task run ended", {{"task", t->id}, {"result", "failed"}, {"error", error}});
  t->last_status = RunStatus::Failed;
  t->last_error = error;
  auto open = s.task_runs.open.find(std::string(id));
  if (open != s.task_runs.open.end()) {
    if (s.store.app_db)
      task_runs_finish(*s.store.app_db, open->second, RunStatus::Failed, error, t->last_thread,
                       utc_now_secs());
    s.task_runs.open.erase(open);
  }
  save_desktop_changes(s);
  announce(ctx);
}

// Closes the run that a finished turn belongs to, as succeeded when `error` is empty. A turn that
// is not tied to a task is ignored.
void finish_task_run(HubState& s, const HubCtx& ctx, std::string_view turn_id,
                     std::optional<std::string> error) {
  auto turn = s.task_runs.turns.find(std::string(turn_id));
  if (turn == s.task_runs.turns.end()) return;
  // Copied out first, because the erase on the next line ends the entry it comes from.
  const std::string task_id = turn->second.first;
  s.task_runs.turns.erase(turn);
  // In a chat with turns A and B for one run, the end of A settles the result and drops B, so B
  // cannot change it later.
  std::erase_if(s.task_runs.turns, [&](const auto& e) { return e.second.first == task_id; });
  ScheduledTask* t = find_task(s, task_id);
  if (!t) return;
  t->last_status = error ? RunStatus::Failed : RunStatus::Succeeded;
  if (error) base::diag("task run ended", {{"task", task_id}, {"result", "failed"}, {"error", *error}});
  else base::diag("task run ended", {{"task", task_id}, {"result", "succeeded"}});
  // On success this is empty and clears what an earlier state left there.
  t->last_error = error;
  auto open = s.task_runs.open.find(task_id);
  if (open != s.task_runs.open.end()) {
    if (s.store.app_db)
      task_runs_finish(*s.store.app_db, open->second, t->last_status, t->last_error,
                       t->last_thread, utc_now_secs());
    s.task_runs.open.erase(open);
  }
  save_desktop_changes(s);
  announce(ctx);
}

}  // namespace mirvane::core
