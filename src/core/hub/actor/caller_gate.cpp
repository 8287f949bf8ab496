#include "core/hub/actor/caller_gate.h"

#include "base/utf8.h"
#include "core/links/inbox/method_table.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/thread_scopes.h"
#include "zorbel/agents/tool_path.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// What a row looks at.
struct GateInput {
  const HubState& state;
  const Thread& caller;
  std::string_view method;
  const codec::Value& params;
};

CallerVerdict verdict(CallerVerdict::Kind kind, std::string text, const Thread& caller) {
  return CallerVerdict{kind, std::move(text), caller.access};
}

CallerVerdict allow(const GateInput& in) {
  return verdict(CallerVerdict::Kind::allow, {}, in.caller);
}

CallerVerdict clamp(const GateInput& in) {
  return verdict(CallerVerdict::Kind::ceiling, {}, in.caller);
}

std::optional<uint64_t> id_of(const codec::Value* v) {
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

// The thread a thread method acts on: `id`, or the `id` inside `thread`.
std::optional<uint64_t> target_thread(const codec::Value& params) {
  if (!params.is_object()) return std::nullopt;
  if (auto id = id_of(params.find("id"))) return id;
  const codec::Value* t = params.find("thread");
  if (t && t->is_object()) return id_of(t->find("id"));
  return std::nullopt;
}

std::string_view text_at(const codec::Value* record, std::string_view key) {
  const codec::Value* v = record && record->is_object() ? record->find(key) : nullptr;
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

bool wider_than_caller(const Thread& target, const Thread& caller) {
  return access_rank(target.access) > access_rank(caller.access);
}

// Acting on a thread with more access than the caller needs the user.
CallerVerdict judge_wider_target(const GateInput& in, std::string_view what) {
  auto id = target_thread(in.params);
  const Thread* target = id ? hub_state_thread(in.state, *id) : nullptr;
  if (target && target->id != in.caller.id && wider_than_caller(*target, in.caller))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to {} thread {}, which has more access", in.caller.id,
                               what, target->id),
                   in.caller);
  return clamp(in);
}

// The first folder of `made` outside every folder of `caller`, each with
// its links followed; none when all lie inside.
std::optional<std::filesystem::path> folder_outside(const ThreadScope& made, const ThreadScope& caller) {
  for (const auto& folder : made.folders) {
    const auto path = zorbel::canonical_with_missing_tail(folder);
    const bool inside = !path.empty() && std::any_of(caller.folders.begin(), caller.folders.end(), [&](const auto& root) {
      const auto r = zorbel::canonical_with_missing_tail(root);
      return !r.empty() && zorbel::path_within(path, r);
    });
    if (!inside) return folder;
  }
  return std::nullopt;
}

bool below_full(const Thread& caller) { return access_rank(caller.access) < access_rank("full"); }

ThreadScope scope_of(const GateInput& in, const Thread& t) { return thread_scope_of(t, in.state.store.workspaces); }

// The folders a thread placed in `project` and workspace `workspace` would reach.
ThreadScope scope_at(const GateInput& in, const std::optional<std::filesystem::path>& project,
                     const std::optional<std::string>& workspace) {
  Thread placed;
  placed.project = project;
  placed.workspace = workspace;
  return scope_of(in, placed);
}

// The widest access of the bots `ids` (those known here); none without one.
std::optional<int> widest_bot(const HubState& s, const std::vector<std::string>& ids) {
  std::optional<int> widest;
  for (const auto& id : ids)
    if (const Bot* b = record_by_id(s.store.bots, id)) widest = std::max(widest.value_or(0), access_rank(b->access));
  return widest;
}

// `threads.prompt`: a new thread gets at most the caller's access and,
// below full, only folders inside the caller's workspace folders; an
// existing wider thread is the user's to prompt.
CallerVerdict judge_prompt(const GateInput& in) {
  auto id = target_thread(in.params);
  const codec::Value* record = in.params.is_object() ? in.params.find("thread") : nullptr;
  if (id && !hub_state_thread(in.state, *id) && record && access_rank(in.caller.access) < access_rank("full")) {
    auto made = Thread::from_json_value(*record);
    if (made.ok()) {
      const ThreadScope wanted = thread_scope_of(*made, in.state.store.workspaces);
      const ThreadScope own = thread_scope_of(in.caller, in.state.store.workspaces);
      if (auto outside = folder_outside(wanted, own))
        return verdict(CallerVerdict::Kind::refuse,
                       fmt::format("thread {} cannot start a thread in {}: it is outside its workspace folders",
                                   in.caller.id, outside->native()),
                       in.caller);
    }
  }
  return judge_wider_target(in, "prompt");
}

// `workspaces.add_project` widens the folders of every thread of the
// workspace: below full, the user's to allow.
CallerVerdict judge_add_project(const GateInput& in) {
  if (access_rank(in.caller.access) >= access_rank("full")) return allow(in);
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants to add {} to a workspace", in.caller.id,
                             text_at(&in.params, "path")),
                 in.caller);
}

// `threads.patch`: a thread never raises its own access; an access it sets
// elsewhere is at most its own; a wider thread is the user's to configure.
// Below full, moving a thread (itself included) into a workspace whose
// folders lie outside the caller's own widens what that thread reaches:
// the user's to allow.
CallerVerdict judge_patch(const GateInput& in) {
  auto id = target_thread(in.params);
  const codec::Value* access = in.params.is_object() ? in.params.find("access") : nullptr;
  if (id && *id == in.caller.id && access && access->is_string() &&
      access_rank(access->as_string()) > access_rank(in.caller.access))
    return verdict(CallerVerdict::Kind::refuse,
                   fmt::format("thread {} cannot raise its own access from {} to {}", in.caller.id,
                               access_level_text(in.caller.access), access->as_string()),
                   in.caller);
  CallerVerdict judged = judge_wider_target(in, "configure");
  if (judged.kind != CallerVerdict::Kind::ceiling) return judged;
  const codec::Value* workspace = in.params.is_object() ? in.params.find("workspace") : nullptr;
  const Thread* target = id ? hub_state_thread(in.state, *id) : nullptr;
  if (target && workspace && workspace->is_string() && below_full(in.caller) &&
      target->workspace != workspace->as_string())
    if (auto outside = folder_outside(scope_at(in, target->project, workspace->as_string()), scope_of(in, in.caller)))
      return verdict(CallerVerdict::Kind::ask_user,
                     fmt::format("thread {} wants to move thread {} into workspace {}, which reaches {} outside "
                                 "its own folders",
                                 in.caller.id, target->id, workspace->as_string(), outside->native()),
                     in.caller);
  return judged;
}

// `threads.answer`: a thread never answers its own approvals (nor those of
// the chat it is a member of); others' only with full access, else the
// user decides.
CallerVerdict judge_answer(const GateInput& in) {
  auto id = target_thread(in.params);
  if (id && (*id == in.caller.id || (in.caller.member_of && *id == *in.caller.member_of)))
    return verdict(CallerVerdict::Kind::refuse, "a thread cannot answer its own approvals",
                   in.caller);
  if (access_rank(in.caller.access) < access_rank("full"))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to answer an approval of thread {}", in.caller.id,
                               id ? fmt::format("{}", *id) : std::string("?")),
                   in.caller);
  return allow(in);
}

// Changes to how agents are launched reach every later session of an agent
// (extra arguments and commands can switch its approvals off, an agent's
// environment holds its keys): only a full-access caller makes them.
CallerVerdict judge_needs_full(const GateInput& in) {
  if (access_rank(in.caller.access) < access_rank("full"))
    return verdict(CallerVerdict::Kind::refuse,
                   fmt::format("{} needs a thread with full access", in.method), in.caller);
  return allow(in);
}

// `agents.test` starts the agent's command as the user, outside every
// sandbox; with extra arguments it is a launch of the caller's choosing.
// Below full access a plain test is the user's to allow.
CallerVerdict judge_agent_test(const GateInput& in) {
  const codec::Value* extra = in.params.is_object() ? in.params.find("extra_args") : nullptr;
  if (extra && extra->is_array() && !extra->as_array().empty()) return judge_needs_full(in);
  if (access_rank(in.caller.access) < access_rank("full"))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to start the agent {} to test it, outside its sandbox",
                               in.caller.id, text_at(&in.params, "agent")),
                   in.caller);
  return allow(in);
}

// Automation grants (sites a browser may open, the automation switch, apps
// the computer tools may drive) are the user's to give. An empty object
// only reads the policy.
CallerVerdict judge_automation_grant(const GateInput& in) {
  if (in.params.is_object() && in.params.as_object().empty()) return clamp(in);
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants to change what automation may reach", in.caller.id),
                 in.caller);
}

// The native-messaging host lets the user's own browser reach this
// service: the user's to install.
CallerVerdict judge_install_host(const GateInput& in) {
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants to let the browser extension reach Mirvane", in.caller.id),
                 in.caller);
}

// Pairing joins another device to this one, with the rights of a device:
// the user's to do. The rows are named after the control commands.
CallerVerdict judge_pairing(const GateInput& in) {
  std::string what;
  if (in.method == "invite") what = "make a code that lets another device pair with this one";
  else if (in.method == "accept") what = "accept another device's request to pair with this one";
  else what = "pair this device with another one";
  return verdict(CallerVerdict::Kind::ask_user, fmt::format("thread {} wants to {}", in.caller.id, what),
                 in.caller);
}

// The widest access a task target runs with: the thread's, the bot's, that
// of the widest bot of the group, or for a new thread the access its runs
// start with (`context`). None for a target not known here (the method
// refuses those itself).
std::optional<int> target_rank(const HubState& s, const Target& t, const RunContext& context) {
  switch (t.kind) {
    case Target::Kind::Thread:
      if (const Thread* th = hub_state_thread(s, t.thread)) return access_rank(th->access);
      return std::nullopt;
    case Target::Kind::Bot:
      if (const Bot* b = record_by_id(s.store.bots, t.id)) return access_rank(b->access);
      return std::nullopt;
    case Target::Kind::Group: {
      const Group* g = record_by_id(s.store.groups, t.id);
      if (!g) return std::nullopt;
      return widest_bot(s, g->bots);
    }
    case Target::Kind::NewThread:
      return access_rank(context.access);
  }
  return std::nullopt;
}

// The `target` parameter of a task change; none when not given or unreadable
// (the method reports the latter).
std::optional<Target> target_param(const GateInput& in) {
  const codec::Value* t = in.params.is_object() ? in.params.find("target") : nullptr;
  if (!t || t->is_null()) return std::nullopt;
  auto read = Target::from_json_value(*t);
  if (read.ok()) return std::move(read).value();
  return std::nullopt;
}

// The stored task a change names by `id`.
const ScheduledTask* named_task(const GateInput& in) {
  const codec::Value* id = in.params.is_object() ? in.params.find("id") : nullptr;
  if (!id || !id->is_string()) return nullptr;
  for (const auto& task : in.state.store.tasks)
    if (!task.device && task.id == base::trim_unicode_space(id->as_string())) return &task;
  return nullptr;
}

// A task in the caller's scope: one it made, one that prompts the caller
// itself, or one of the caller's own bot.
bool own_task(const ScheduledTask& task, const Thread& caller) {
  if (task.owner.kind == Owner::Kind::Thread && task.owner.thread == caller.id) return true;
  if (task.owner.kind == Owner::Kind::Bot && caller.bot && task.owner.bot == *caller.bot) return true;
  return task.target.kind == Target::Kind::Thread && task.target.thread == caller.id;
}

CallerVerdict wider_task(const GateInput& in) {
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants a scheduled task to run with more access than its own", in.caller.id),
                 in.caller);
}

// Task changes: a read-only thread changes no task. A task is judged by
// what it will run with when it runs, not when it was made: the caller
// changes, runs or deletes only its own tasks (below full), and a task that would run
// with more access than the caller (its target's, or for a new thread the
// access it starts with) is the user's to allow. A new-thread task a thread
// makes starts, below full, only inside the caller's folders, and with at
// most its access (the method lowers it).
CallerVerdict judge_task_change(const GateInput& in) {
  if (access_rank(in.caller.access) == 0)
    return verdict(CallerVerdict::Kind::refuse, "this thread is read only", in.caller);
  const int own_rank = access_rank(in.caller.access);
  if (in.method == "tasks.create") {
    auto target = target_param(in);
    if (!target || target->kind == Target::Kind::NewThread) {
      if (!target) return clamp(in);
      const auto project = text_at(&in.params, "project");
      const auto workspace = text_at(&in.params, "workspace");
      const ThreadScope wanted =
          scope_at(in, project.empty() ? in.caller.project : std::optional<std::filesystem::path>(std::string(project)),
                   workspace.empty() ? in.caller.workspace : std::optional<std::string>(std::string(workspace)));
      if (below_full(in.caller))
        if (auto outside = folder_outside(wanted, scope_of(in, in.caller)))
          return verdict(CallerVerdict::Kind::refuse,
                         fmt::format("thread {} cannot make a task that starts threads in {}: it is outside its "
                                     "workspace folders",
                                     in.caller.id, outside->native()),
                         in.caller);
      return clamp(in);
    }
    const bool own = target->kind == Target::Kind::Thread && target->thread == in.caller.id;
    auto rank = target_rank(in.state, *target, RunContext{});
    if (!own && rank && *rank > own_rank) return wider_task(in);
    return clamp(in);
  }
  const ScheduledTask* task = named_task(in);
  if (!task) return clamp(in);
  if (below_full(in.caller) && !own_task(*task, in.caller)) {
    const std::string_view what = in.method == "tasks.delete" ? "delete"
                                  : in.method == "tasks.run"  ? "run"
                                                              : "change";
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to {} scheduled task {}, which is not its own", in.caller.id, what,
                               task->id),
                   in.caller);
  }
  if (in.method == "tasks.delete") return clamp(in);
  const Target target = in.method == "tasks.update" ? target_param(in).value_or(task->target) : task->target;
  const bool own = target.kind == Target::Kind::Thread && target.thread == in.caller.id;
  auto rank = target_rank(in.state, target, task->context);
  if (!own && rank && *rank > own_rank) return wider_task(in);
  return clamp(in);
}

// Messages into bot chats: the bots that answer act with their own access,
// so a message to a chat whose bot (any member, in a group) has more access
// than the caller is the user's to allow.
CallerVerdict judge_bot_message(const GateInput& in) {
  std::optional<int> widest;
  auto widen = [&](std::string_view bot) {
    if (const Bot* b = record_by_id(in.state.store.bots, bot))
      widest = std::max(widest.value_or(0), access_rank(b->access));
  };
  if (in.method == "bots.peer_message") {
    widen(text_at(&in.params, "bot_id"));
  } else if (const codec::Value* id = in.params.is_object() ? in.params.find("id") : nullptr;
             id && id->is_u64()) {
    if (const Thread* chat = hub_state_thread(in.state, id->as_u64()); chat && chat->group) {
      if (chat->bot) widen(*chat->bot);
      for (const auto& b : chat_bot_ids(*chat->group)) widen(b);
    }
  }
  if (widest && *widest > access_rank(in.caller.access))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to {} a bot with more access than its own", in.caller.id,
                               in.method == "bots.stop" ? "stop" : "message"),
                   in.caller);
  return clamp(in);
}

// Stopping, retrying, unqueueing or dispatching the turns of a thread with
// more access than the caller is the user's to allow.
CallerVerdict judge_turn_control(const GateInput& in) {
  const std::string_view what = in.method == "threads.stop"    ? "stop"
                                : in.method == "threads.retry" ? "retry a turn of"
                                : in.method == "threads.unqueue" ? "take a queued prompt off"
                                                                 : "run the queued prompts of";
  return judge_wider_target(in, what);
}

// Deleting a bot takes its chats and memory with it: below full, the
// user's to allow.
CallerVerdict judge_bot_delete(const GateInput& in) {
  if (access_rank(in.caller.access) >= access_rank("full")) return allow(in);
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants to delete bot {}", in.caller.id, text_at(&in.params, "id")),
                 in.caller);
}

// A bot's memory is read into each of its turns: rewriting that of a bot
// with more access than the caller is the user's to allow.
CallerVerdict judge_bot_memory(const GateInput& in) {
  const Bot* bot = record_by_id(in.state.store.bots, text_at(&in.params, "id"));
  if (bot && access_rank(bot->access) > access_rank(in.caller.access))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to rewrite the memory of bot {}, which has more access",
                               in.caller.id, bot->id),
                   in.caller);
  return clamp(in);
}

// A bot's chat and memory hold what the user and its turns said there: a
// thread reads them only for a bot no wider than itself, as it reads only
// the chats of such bots among the threads. A bot with no record here
// counts as wider.
CallerVerdict judge_bot_read(const GateInput& in) {
  const std::string_view id = text_at(&in.params, "id");
  const Bot* bot = record_by_id(in.state.store.bots, id);
  if (!bot || access_rank(bot->access) > access_rank(in.caller.access))
    return verdict(CallerVerdict::Kind::refuse,
                   fmt::format("bot {} is not the calling thread's to read", id), in.caller);
  return clamp(in);
}

// Reading, typing into, restarting, retitling, resizing or closing a
// terminal: the
// terminals a thread opened are its own; any other is the user's to let it
// into. `opened_by`
// is the service's record of the thread that opened the terminal (null:
// the user, or not known), never the caller's word.
CallerVerdict judge_terminal_change(const GateInput& in) {
  if (id_of(in.params.is_object() ? in.params.find("opened_by") : nullptr) == in.caller.id)
    return clamp(in);
  // What a terminal shows is the user's too; a thread with full access
  // reads it as the user would.
  if (in.method == "terminal.read" && access_rank(in.caller.access) >= access_rank("full")) return clamp(in);
  const std::string_view what = in.method == "terminal.kill"     ? "close"
                                : in.method == "terminal.status" ? "set the title, status or size of"
                                : in.method == "terminal.read"   ? "read"
                                                                 : "type into";
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants to {} a terminal it did not open", in.caller.id, what),
                 in.caller);
}

// The terminal service's address. For this computer's own listener a thread
// gets a token of its own, and the service tells its terminals apart; the
// terminals of another device (whose service cannot tell the thread from
// this device) and those of a standalone daemon the user runs (`standalone`,
// set by the service) are the user's to open to it.
CallerVerdict judge_terminal_service(const GateInput& in) {
  const std::string_view machine = text_at(&in.params, "machine");
  if (!machine.empty())
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to use the terminals of device {}", in.caller.id, machine),
                   in.caller);
  const codec::Value* standalone = in.params.is_object() ? in.params.find("standalone") : nullptr;
  if (standalone && standalone->is_bool() && standalone->as_bool())
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to use the terminals of this computer's pty-daemon",
                               in.caller.id),
                   in.caller);
  return clamp(in);
}

// A record a thread keeps of its own exchanges: `source_thread` is the
// caller, never another thread whose chat it would rewrite.
CallerVerdict judge_own_source(const GateInput& in) {
  const codec::Value* source = in.params.is_object() ? in.params.find("source_thread") : nullptr;
  if (source && source->is_u64() && source->as_u64() != in.caller.id)
    return verdict(CallerVerdict::Kind::refuse, "thread ID mismatch", in.caller);
  return clamp(in);
}

// `bots.create`: the bot gets at most the caller's access (the method
// lowers it); below full, the workspace its chat works in lies inside the
// caller's folders (the method takes the caller's own when none is named).
CallerVerdict judge_bot_create(const GateInput& in) {
  const std::string_view workspace = text_at(&in.params, "workspace");
  if (below_full(in.caller) && !workspace.empty())
    if (auto outside = folder_outside(scope_at(in, std::nullopt, std::string(workspace)), scope_of(in, in.caller)))
      return verdict(CallerVerdict::Kind::refuse,
                     fmt::format("thread {} cannot make a bot in {}: it is outside its workspace folders",
                                 in.caller.id, outside->native()),
                     in.caller);
  return clamp(in);
}

// `bots.edit_profile`: below full a thread never raises a bot's access (a
// level it asks for beyond its own is lowered to its own first);
// rewriting the instructions, agent or model of a bot with more access
// than the caller (read into each of its turns, as its memory is) is the
// user's to allow.
CallerVerdict judge_bot_edit(const GateInput& in) {
  const Bot* bot = record_by_id(in.state.store.bots, text_at(&in.params, "id"));
  if (!bot) return clamp(in);
  const codec::Value* profile = in.params.is_object() ? in.params.find("profile") : nullptr;
  const std::string_view access = text_at(profile, "access");
  // What it would get: the level asked for, lowered to the caller's.
  if (below_full(in.caller) && !access.empty() &&
      access_rank(access_within(std::string(access), clamp(in))) > access_rank(bot->access))
    return verdict(CallerVerdict::Kind::refuse,
                   fmt::format("thread {} cannot raise the access of bot {}", in.caller.id, bot->id), in.caller);
  if (access_rank(bot->access) > access_rank(in.caller.access))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants to rewrite the profile of bot {}, which has more access", in.caller.id,
                               bot->id),
                   in.caller);
  return clamp(in);
}

// `groups.save`: the group's members work in its folder with their own
// access. Below full, its folder and workspace lie inside the caller's
// folders, and a group already here that the caller could not make (a
// folder outside them, or a member with more access) is never replaced;
// a member with more access than the caller is the user's to allow.
CallerVerdict judge_group_save(const GateInput& in) {
  const codec::Value* raw = in.params.is_object() ? in.params.find("group") : nullptr;
  auto read = group_from_value(raw ? *raw : codec::Value());
  if (!read.ok()) return clamp(in);
  const Group& group = read.value();
  if (below_full(in.caller)) {
    const ThreadScope own = scope_of(in, in.caller);
    // The workspace its members will work in: the one given, else that of
    // the group's chat here (which any other value keeps).
    std::optional<std::string> chat_workspace;
    for (const auto& t : in.state.store.threads)
      if (!t.machine && t.group && !t.bot && !t.member_of && t.group->group() == group.id) chat_workspace = t.workspace;
    const codec::Value* given = in.params.is_object() ? in.params.find("workspace") : nullptr;
    const std::optional<std::string> workspace =
        given && given->is_string() ? std::optional<std::string>(given->as_string()) : chat_workspace;
    const ThreadScope wanted = scope_at(in, group.folder, workspace);
    if (auto outside = folder_outside(wanted, own))
      return verdict(CallerVerdict::Kind::refuse,
                     fmt::format("thread {} cannot place group {} in {}: it is outside its workspace folders",
                                 in.caller.id, group.id, outside->native()),
                     in.caller);
    if (const Group* here = local_record_by_id(in.state.store.groups, group.id)) {
      const auto rank = widest_bot(in.state, here->bots);
      if (folder_outside(scope_at(in, here->folder, chat_workspace), own) ||
          (rank && *rank > access_rank(in.caller.access)))
        return verdict(CallerVerdict::Kind::refuse,
                       fmt::format("thread {} cannot replace group {}: it reaches more than the thread may",
                                   in.caller.id, group.id),
                       in.caller);
    }
  }
  const auto rank = widest_bot(in.state, group.bots);
  if (rank && *rank > access_rank(in.caller.access))
    return verdict(CallerVerdict::Kind::ask_user,
                   fmt::format("thread {} wants a group with a bot with more access than its own", in.caller.id),
                   in.caller);
  return clamp(in);
}

// What a thread does through an account the user connected acts as the
// user, outside any folder of the thread: below full, the user's to allow.
CallerVerdict judge_connector_write(const GateInput& in) {
  if (!below_full(in.caller)) return allow(in);
  return verdict(CallerVerdict::Kind::ask_user,
                 fmt::format("thread {} wants to act through a connected account ({})", in.caller.id,
                             text_at(&in.params, "name")),
                 in.caller);
}

// The judge a row names.
CallerVerdict run_judge(HubJudge judge, const GateInput& in) {
  switch (judge) {
    case HubJudge::allow: return allow(in);
    case HubJudge::clamp: return clamp(in);
    case HubJudge::prompt: return judge_prompt(in);
    case HubJudge::patch: return judge_patch(in);
    case HubJudge::answer: return judge_answer(in);
    case HubJudge::turn_control: return judge_turn_control(in);
    case HubJudge::needs_full: return judge_needs_full(in);
    case HubJudge::agent_test: return judge_agent_test(in);
    case HubJudge::automation_grant: return judge_automation_grant(in);
    case HubJudge::install_host: return judge_install_host(in);
    case HubJudge::pairing: return judge_pairing(in);
    case HubJudge::add_project: return judge_add_project(in);
    case HubJudge::bot_message: return judge_bot_message(in);
    case HubJudge::bot_delete: return judge_bot_delete(in);
    case HubJudge::bot_memory: return judge_bot_memory(in);
    case HubJudge::bot_read: return judge_bot_read(in);
    case HubJudge::task_change: return judge_task_change(in);
    case HubJudge::terminal_change: return judge_terminal_change(in);
    case HubJudge::terminal_service: return judge_terminal_service(in);
    case HubJudge::own_source: return judge_own_source(in);
    case HubJudge::bot_create: return judge_bot_create(in);
    case HubJudge::bot_edit: return judge_bot_edit(in);
    case HubJudge::group_save: return judge_group_save(in);
    case HubJudge::connector_write: return judge_connector_write(in);
  }
  return verdict(CallerVerdict::Kind::refuse, unknown_method(in.method), in.caller);
}

}  // namespace

int access_rank(std::string_view access) { return access_rank(stored_access_level(access)); }

int access_rank(AccessLevel access) { return static_cast<int>(access); }

std::string access_within(const std::string& requested, const CallerVerdict& verdict) {
  if (!verdict.ceiling) return requested;
  const auto level = parse_access_level(requested);
  if (!level) return access_level_string(*verdict.ceiling);
  return access_level_string(access_within(*level, verdict));
}

AccessLevel access_within(AccessLevel requested, const CallerVerdict& verdict) {
  if (!verdict.ceiling || requested <= *verdict.ceiling) return requested;
  return *verdict.ceiling;
}

namespace {

CallerVerdict judge_call(const HubState& state, const HubCaller& caller, std::string_view method,
                         const codec::Value& params) {
  if (!caller.thread) return CallerVerdict{};
  const Thread* self = hub_state_thread(state, *caller.thread);
  if (!self)
    return CallerVerdict{CallerVerdict::Kind::refuse,
                         fmt::format("the calling thread {} does not exist", *caller.thread),
                         std::nullopt};
  // A name with no row is nobody's: no judge lets it through.
  const auto side = hub_side(method);
  if (!side) return verdict(CallerVerdict::Kind::refuse, unknown_method(method), *self);
  // The row's level (and its object) hold in the hub's step too, whoever
  // forwarded the call.
  if (const MethodRow* row = method_row(method))
    if (auto refused = thread_level_refusal(*row, method, self->access))
      return verdict(CallerVerdict::Kind::refuse, *std::move(refused), *self);
  // A numeric `thread` parameter names the calling thread; it must be this
  // one. (For thread methods `thread` is a record and not a caller.)
  if (params.is_object()) {
    const codec::Value* named = params.find("thread");
    if (named && named->is_u64() && named->as_u64() != *caller.thread)
      return CallerVerdict{CallerVerdict::Kind::refuse, "thread ID mismatch", self->access};
  }
  return run_judge(side->judge, GateInput{state, *self, method, params});
}

}  // namespace

CallerVerdict caller_gate(const HubState& state, const HubCaller& caller, std::string_view method,
                          const codec::Value& params) {
  CallerVerdict v = judge_call(state, caller, method, params);
  if (v.kind == CallerVerdict::Kind::ask_user && caller.approved) v.kind = CallerVerdict::Kind::ceiling;
  return v;
}

std::optional<std::string> caller_gate_refusal(const CallerVerdict& verdict) {
  switch (verdict.kind) {
    case CallerVerdict::Kind::refuse:
      return verdict.text;
    case CallerVerdict::Kind::ask_user:
      return std::string(kWindowMustApprove) + verdict.text;
    default:
      return std::nullopt;
  }
}


}  // namespace mirvane::core
