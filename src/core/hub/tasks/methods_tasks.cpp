/*
 * Answers the hub calls that list, create, update, delete and start scheduled tasks, and turns
 * loose request parameters into the task records the store keeps. Control enters through
 * hub_task_method, which settles who is calling and hands the call to a helper, or itself looks
 * the task up by id. Creating builds a schedule, then a destination (target, owner and run
 * context), then lowers the access to what the caller's verdict allows. Updating edits a copy of
 * the stored task. Both write through hub_task_save only after their checks have passed, so a
 * refused call leaves the store as it was. A reply is a JSON value on success and a translated
 * text on failure.
 */
#include "core/hub/tasks/methods_tasks.h"

#include "base/codec/members.h"
#include "base/utf8.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/tasks/scheduled_task_new.h"
#include "core/model/tasks/task_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace mirvane::core {

namespace codec = base::codec;

RunContext run_context_from_thread(const Thread& t) {
  RunContext c;
  c.machine = t.machine;
  c.machine_name = t.machine_name;
  c.project = t.project;
  c.workspace = t.workspace;
  c.agent = t.agent;
  c.access = t.access;
  c.model = t.model;
  c.effort = t.effort;
  return c;
}

// The machine fields stay unset here, unlike in a context made from a thread.
RunContext run_context_from_bot(const Bot& b) {
  RunContext c;
  c.agent = b.agent;
  c.access = b.access;
  c.model = b.model;
  c.effort = b.effort;
  if (b.folder) c.project = b.folder;
  c.workspace = b.workspace;
  return c;
}

namespace {

// A text that is not blank once trimmed, trimmed.
std::optional<std::string> trimmed_text(const codec::Value& params, std::string_view key) {
  // A value that is not a string counts as not given, so creating a task with a number as its
  // title is answered with "title is required".
  const codec::Value* v = codec::given_member(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  auto t = base::trim_unicode_space(v->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Only a real boolean counts: the string "true" reads as not given, and the caller's default or
// the stored value stays.
std::optional<bool> flag(const codec::Value& params, std::string_view key) {
  const codec::Value* v = codec::given_member(params, key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

std::string err(std::string_view text) { return i18n_translate_owned(text); }
// The translated text is itself the format string, parsed at run time, so a translation may hold
// `{}` for the id but no further placeholder; fmt throws on one that has no argument.
std::string err_id(std::string_view text, std::string_view id) {
  return fmt::format(fmt::runtime(i18n_translate(text)), id);
}

// Finds only tasks of this device; an id held for another device gives null. The pointer leads
// into the store's list, so use it before a save or delete changes that list.
ScheduledTask* local_task(HubState& s, std::string_view id) {
  for (auto& t : s.store.tasks)
    if (t.id == id && !t.device) return &t;
  return nullptr;
}

// The calling thread: the caller's own, else a numeric `thread` parameter.
std::optional<uint64_t> calling_thread(const HubCaller& caller, const codec::Value& params) {
  // The caller's own thread wins over the parameter. A `thread` that is not an unsigned number,
  // such as "12" in quotes, is passed over and the call counts as having no thread.
  if (caller.thread) return caller.thread;
  const codec::Value* t = params.is_object() ? params.find("thread") : nullptr;
  if (t && t->is_u64()) return t->as_u64();
  return std::nullopt;
}

// Builds a schedule from kind, expression and time zone, taking what is missing from `current`.
// Creating passes no current schedule, so kind and expression are then required; an update that
// gives only `expr` keeps the stored kind.
base::Result<Schedule> schedule_from_params(const codec::Value& params,
                                            const std::optional<Schedule>& current) {
  const codec::Value* nested = params.is_object() ? params.find("schedule") : nullptr;
  // A nested `schedule` object replaces the outer parameters as the source: with one given, a
  // `timezone` beside it is not read. A `schedule` of another type is ignored and the outer keys
  // are used.
  const codec::Value& src = nested && nested->is_object() ? *nested : params;
  // The first name wins by being present, whatever its type. With `schedule_kind` set to 5 and
  // `kind` set to "cron", the 5 is found, is no string, and the current kind or the error follows.
  auto pick = [&](std::string_view first, std::string_view second) -> const codec::Value* {
    if (!src.is_object()) return nullptr;
    if (const codec::Value* v = src.find(first)) return v;
    return src.find(second);
  };
  std::optional<ScheduleKind> kind;
  if (const codec::Value* k = pick("schedule_kind", "kind"); k && k->is_string()) {
    const std::string& text = k->as_string();
    if (text == "cron") kind = ScheduleKind::Cron;
    else if (text == "at") kind = ScheduleKind::At;
    else if (text == "every") kind = ScheduleKind::Every;
    else
      return base::Error(err_id("invalid schedule kind '{}' (expected every, cron, or at)", text));
  } else if (current) {
    kind = current->kind;
  } else {
    return base::Error(err("schedule kind is required (every, cron, or at)"));
  }
  std::string expr;
  if (const codec::Value* e = pick("schedule_expr", "expr"); e && e->is_string()) {
    expr = e->as_string();
  } else if (current) {
    expr = current->expr;
  } else {
    return base::Error(err("schedule expression is required"));
  }
  std::optional<std::string> zone;
  const codec::Value* z = src.is_object() ? src.find("timezone") : nullptr;
  // The stored zone carries over only within the same kind. A cron task in Europe/Berlin that gets
  // a new expression stays in Europe/Berlin; switched to "every", it is parsed with no zone unless
  // one is given.
  if (z && z->is_string()) zone = z->as_string();
  else if (current && current->kind == *kind && !current->timezone.empty()) zone = current->timezone;
  auto built = schedule_parse(*kind, expr, zone, utc_now_secs());
  if (!built.ok()) return base::Error(err(built.error().message()));
  return built;
}

// Used when a thread's context goes to a bot or group target: project, agent, access and model are
// kept, but the run is not tied to the machine the thread is on.
RunContext without_machine(RunContext c) {
  c.machine.reset();
  c.machine_name.reset();
  return c;
}

// Settles each field in the same order: a non-blank parameter, then the calling thread's value,
// then a fallback. The machine is never filled in, not even from the calling thread.
RunContext run_context_from_params(const HubState& s, const Thread* caller, const codec::Value& p) {
  RunContext c;
  auto pick = [&](std::string_view key, auto from_thread) -> std::optional<std::string> {
    if (auto v = trimmed_text(p, key)) return v;
    if (caller) return from_thread(*caller);
    return std::nullopt;
  };
  if (auto v = pick("project", [](const Thread& t) -> std::optional<std::string> {
        if (t.project) return t.project->string();
        return std::nullopt;
      }))
    c.project = std::filesystem::path(*v);
  c.workspace = pick("workspace", [](const Thread& t) { return t.workspace; });
  auto agent = pick("agent", [](const Thread& t) -> std::optional<std::string> {
    if (t.agent.empty()) return std::nullopt;
    return t.agent;
  });
  const auto& enabled = s.store.prefs.enabled_agents;
  // With neither parameter nor thread to name an agent, the first enabled one is taken. For
  // example, no `agent`, no caller and an empty enabled list give "claude".
  c.agent = agent ? *agent : enabled.empty() ? std::string("claude") : enabled.front();
  auto access = pick("access", [](const Thread& t) -> std::optional<std::string> {
    return access_level_string(t.access);
  });
  // Full access is the fallback only when neither the parameter nor a calling thread says
  // otherwise; tasks_create then narrows the result with access_within.
  c.access = access ? stored_access_level(*access) : AccessLevel::full;
  c.model = pick("model", [](const Thread& t) { return t.model; });
  c.effort = pick("effort", [](const Thread& t) { return t.effort; });
  return c;
}

using Destination = std::tuple<Target, Owner, RunContext>;

// Decides where a task's prompt goes, who owns the task and in which context it runs. Without a
// target these are inferred from the calling thread; with one, the target is checked to exist and
// supplies the context. The access ceiling is not applied here but by tasks_create.
base::Result<Destination> task_destination_from_params(const HubState& s,
                                                       std::optional<uint64_t> calling,
                                                       std::optional<Target> target,
                                                       const codec::Value& params) {
  const Thread* c = nullptr;
  if (calling) {
    c = hub_state_thread(s, *calling);
    if (!c) return base::Error(err_id("thread {} not found", std::to_string(*calling)));
  }
  auto bot_owner = [](const std::string& bot) { return Owner{Owner::Kind::Bot, bot}; };
  // The order of these cases matters, from the widest conversation down to the single thread. A
  // member thread is first resolved to its parent's group or bot, so the task reaches the shared
  // chat and not the member's own thread; only a thread that fits none of the cases becomes the
  // target itself.
  if (c && !target) {
    const Thread* parent = c->member_of ? hub_state_thread(s, *c->member_of) : nullptr;
    if (parent && !parent->bot && parent->group && parent->group->group()) {
      Target t{Target::Kind::Group, 0, *parent->group->group()};
      // A bot working as a group member owns the task it makes, although the target is the group.
      Owner o = c->bot ? bot_owner(*c->bot) : Owner{};
      return Destination{t, o, without_machine(run_context_from_thread(*c))};
    }
    if (parent && parent->bot && !parent->member_of)
      return Destination{Target{Target::Kind::Bot, 0, *parent->bot}, bot_owner(*parent->bot),
                         without_machine(run_context_from_thread(*c))};
    if (!c->member_of && c->bot)
      return Destination{Target{Target::Kind::Bot, 0, *c->bot}, bot_owner(*c->bot),
                         without_machine(run_context_from_thread(*c))};
    if (!c->bot && c->group && c->group->group())
      return Destination{Target{Target::Kind::Group, 0, *c->group->group()}, Owner{},
                         without_machine(run_context_from_thread(*c))};
    // The one inferred case that keeps the machine, since the target is that very thread.
    return Destination{Target{Target::Kind::Thread, c->id, {}}, Owner{}, run_context_from_thread(*c)};
  }
  if (!target) return Destination{Target{}, Owner{}, run_context_from_params(s, nullptr, params)};
  RunContext ctx;
  switch (target->kind) {
    case Target::Kind::Thread: {
      const Thread* t = hub_state_thread(s, target->thread);
      if (!t) return base::Error(err_id("thread {} not found", std::to_string(target->thread)));
      if (t->machine) return base::Error(err("cannot bind a local task to a remote thread"));
      ctx = run_context_from_thread(*t);
      break;
    }
    case Target::Kind::Bot: {
      const Bot* b = local_record_by_id(s.store.bots, target->id);
      if (!b) return base::Error(err_id("bot {} not found", target->id));
      ctx = run_context_from_bot(*b);
      break;
    }
    // A group has no agent or access of its own to copy, so the context keeps its default values.
    case Target::Kind::Group:
      if (!local_record_by_id(s.store.groups, target->id))
        return base::Error(err_id("group {} not found", target->id));
      break;
    case Target::Kind::NewThread:
      // Here the calling thread fills what the parameters leave out: a call naming only `model`
      // gets the thread's project, agent and access with the new model.
      ctx = run_context_from_params(s, c, params);
      break;
  }
  Owner owner;
  // Naming a bot as target does not make it the owner; that takes a call from one of the bot's own
  // threads.
  if (target->kind == Target::Kind::Bot && c && c->bot == target->id) owner = bot_owner(target->id);
  return Destination{*target, owner, ctx};
}

// The task belongs to the thread: same device (an SSH server's thread
// counts as local for a local task), and it targets the thread, the
// thread's bot, the thread's group chat, or the thread runs it.
bool task_matches_thread(const ScheduledTask& task, const Thread& t) {
  // Two unset values compare equal and mean this device. A task with no device also matches a
  // thread on "ssh:box", while a task of device "abc" does not.
  bool same_device = task.device == t.machine ||
                     (!task.device && t.machine && t.machine->rfind("ssh:", 0) == 0);
  if (!same_device) return false;
  switch (task.target.kind) {
    case Target::Kind::Thread:
      if (task.target.thread == t.id) return true;
      break;
    case Target::Kind::Bot:
      // Threads that are members of another are left out, so a bot's helper thread does not match
      // through the bot.
      if (!t.member_of && t.bot == task.target.id) return true;
      break;
    case Target::Kind::Group:
      if (!t.bot && t.group && t.group->group() == task.target.id) return true;
      break;
    case Target::Kind::NewThread:
      break;
  }
  // Also reached when the target did not match, which is how a thread started for a new-thread
  // task finds its task.
  return t.task == task.id;
}

base::Result<Target> read_target(const codec::Value& v) {
  auto t = Target::from_json_value(v);
  if (!t.ok()) return base::Error(err_id("invalid target: {}", t.error().full()));
  return t;
}

base::Result<Missed> read_missed(const codec::Value& v) {
  auto m = codec::from_value<Missed>(v);
  if (!m.ok()) return base::Error(err_id("invalid missed policy: {}", m.error().full()));
  return m;
}

HubReply ok_id(const std::string& id) {
  codec::Value v = codec::Value::object();
  v.set("ok", codec::Value(true));
  v.set("id", codec::Value(id));
  return v;
}

// Lists this device's tasks, narrowed to those of the calling thread when there is one and `all`
// is not true.
HubReply tasks_list(const HubState& s, std::optional<uint64_t> calling, const codec::Value& p) {
  const bool all = flag(p, "all").value_or(false);
  const Thread* t = calling ? hub_state_thread(s, *calling) : nullptr;
  // A member thread sees the tasks of its parent, in line with creation, which aims a member's
  // task at the parent's bot or group.
  if (t && t->member_of)
    if (const Thread* parent = hub_state_thread(s, *t->member_of)) t = parent;
  codec::Value out = codec::Value::array();
  for (const auto& task : s.store.tasks) {
    if (task.device) continue;
    if (all || !t || task_matches_thread(task, *t)) out.as_array().push_back(scheduled_task_to_json(task));
  }
  return out;
}

// Checks run in a fixed order (title, prompt, schedule, target, destination, missed policy), and
// the first failure is the one answered. The task is built and saved only after the last of them.
HubReply tasks_create(HubState& s, const HubCtx& ctx, std::optional<uint64_t> calling,
                      const codec::Value& p, const CallerVerdict& verdict) {
  auto title = trimmed_text(p, "title");
  if (!title) return err("title is required");
  auto prompt = trimmed_text(p, "prompt");
  if (!prompt) return err("prompt is required");
  auto schedule = schedule_from_params(p, std::nullopt);
  if (!schedule.ok()) return schedule.error().message();
  std::optional<Target> target;
  if (const codec::Value* t = codec::given_member(p, "target")) {
    auto read = read_target(*t);
    if (!read.ok()) return read.error().message();
    target = std::move(read).value();
  }
  auto dest = task_destination_from_params(s, calling, target, p);
  if (!dest.ok()) return dest.error().message();
  // The missed-run policy is read once the destination is known: with both
  // wrong, the destination's error is the one told.
  std::optional<Missed> missed;
  if (const codec::Value* m = codec::given_member(p, "missed")) {
    auto read = read_missed(*m);
    if (!read.ok()) return read.error().message();
    missed = read.value();
  }
  auto [t, owner, run] = std::move(dest).value();
  // A task made on behalf of a thread runs with at most that thread's
  // access, and is that thread's (a bot's thread's stays its bot's).
  // The answer says when it was lowered, as a thread's start does.
  const AccessLevel asked = run.access;
  run.access = access_within(run.access, verdict);
  const bool lowered = run.access != asked;
  // Only the default user ownership is replaced, and only for a call under a ceiling; an owner bot
  // found above stays.
  if (calling && verdict.ceiling && owner.kind == Owner::Kind::User) owner = Owner{Owner::Kind::Thread, {}, *calling};
  ScheduledTask task =
      scheduled_task_new(std::move(*title), std::move(*prompt), std::move(schedule).value(),
                         std::move(t), std::move(run));
  task.owner = std::move(owner);
  if (auto e = flag(p, "enabled")) {
    task.enabled = *e;
    // The next run depends on `enabled`, so it is set again here: with false it becomes empty.
    task.next_run_at = hub_task_next_run(task, utc_now_secs());
  }
  if (auto f = flag(p, "fresh")) task.fresh = *f;
  if (missed) task.missed = *missed;
  // Copied now because the task is moved into the save below, and the id is needed to find it
  // again.
  const std::string id = task.id;
  hub_task_save(s, ctx, std::move(task));
  // The reply is made from the stored record, not from the local one, so it shows what the save
  // settled, such as the next run.
  for (const auto& saved : s.store.tasks) {
    if (saved.id != id) continue;
    codec::Value reply = scheduled_task_to_json(saved);
    if (lowered && reply.is_object()) {
      reply.set("access", codec::Value(access_level_string(saved.context.access)));
      reply.set("access_lowered", codec::Value(true));
    }
    return reply;
  }
  return err("failed to save scheduled task");
}

// Changes only the fields that are given, on a copy, so an error halfway, say a bad `missed` after
// a good title, leaves the stored task untouched.
HubReply tasks_update(HubState& s, const HubCtx& ctx, const std::string& id, const codec::Value& p) {
  ScheduledTask* found = local_task(s, id);
  if (!found) return err_id("scheduled task {} not found", id);
  ScheduledTask copy = *found;
  if (const codec::Value* t = codec::given_member(p, "target")) {
    auto read = read_target(*t);
    if (!read.ok()) return read.error().message();
    copy.target = std::move(read).value();
  }
  // Title and prompt share one rule: an absent key keeps the old text, while one that is given but
  // blank or not a string is an error.
  for (auto [key, field, message] :
       {std::tuple{"title", &ScheduledTask::title, "title cannot be empty"},
        std::tuple{"prompt", &ScheduledTask::prompt, "prompt cannot be empty"}}) {
    if (!codec::given_member(p, key)) continue;
    auto text = trimmed_text(p, key);
    if (!text) return err(message);
    copy.*field = std::move(*text);
  }
  // Must name every key schedule_from_params reads. A key missing here would be ignored when it is
  // the only one given.
  static constexpr std::string_view kScheduleKeys[] = {"schedule",      "schedule_kind", "kind",
                                                       "schedule_expr", "expr",          "timezone"};
  const bool schedule_given = std::any_of(std::begin(kScheduleKeys), std::end(kScheduleKeys),
                                          [&](std::string_view k) { return codec::given_member(p, k) != nullptr; });
  if (schedule_given) {
    auto schedule = schedule_from_params(p, copy.schedule);
    if (!schedule.ok()) return schedule.error().message();
    // The missed-run policy follows a change of kind unless the call sets it: from "every" to
    // "cron" it becomes Skip, from "cron" to "at" Once. A new expression of the same kind leaves
    // it alone. This has to come before the assignment below, which overwrites the old kind it
    // compares with.
    if (schedule.value().kind != copy.schedule.kind && !codec::given_member(p, "missed"))
      copy.missed = schedule.value().kind == ScheduleKind::Cron ? Missed::Skip : Missed::Once;
    copy.schedule = std::move(schedule).value();
  }
  // No next run is computed here, as hub_task_save does that when `enabled` or the schedule
  // differs from the stored task.
  if (auto e = flag(p, "enabled")) copy.enabled = *e;
  if (auto f = flag(p, "fresh")) copy.fresh = *f;
  if (const codec::Value* m = codec::given_member(p, "missed")) {
    auto read = read_missed(*m);
    if (!read.ok()) return read.error().message();
    copy.missed = read.value();
  }
  hub_task_save(s, ctx, std::move(copy));
  for (const auto& saved : s.store.tasks)
    if (saved.id == id) return scheduled_task_to_json(saved);
  return err_id("scheduled task {} not found", id);
}

}  // namespace

// Entry point for the task methods. Listing and creating need no id; the other three need one and
// act only on tasks of this device.
HubReply hub_task_method(HubActor& hub, std::string_view method, const codec::Value& params,
                         const HubCaller& caller, const CallerVerdict& verdict, const HubCtx& ctx) {
  HubState& s = hub.state;
  const auto calling = calling_thread(caller, params);
  // A thread named only in `thread` is the caller all the same: the gate
  // judges the call as that thread's, and a thread that does not exist is
  // refused rather than taken for the user.
  CallerVerdict judged = verdict;
  if (!caller.thread && calling) {
    if (!hub_state_thread(s, *calling)) return err_id("thread {} not found", std::to_string(*calling));
    // The new verdict replaces the one passed in, so the ceiling applied in tasks_create is that
    // of the named thread.
    judged = caller_gate(s, HubCaller{calling, false}, method, params);
    if (auto refused = caller_gate_refusal(judged)) return *std::move(refused);
  }
  if (method == "tasks.list") return tasks_list(s, calling, params);
  if (method == "tasks.create") return tasks_create(s, ctx, calling, params, judged);
  // Tested before the id is read, so an unknown method is reported as such even when the id is
  // missing too.
  if (method != "tasks.update" && method != "tasks.delete" && method != "tasks.run")
    return err_id("unknown task method {}", method);
  auto id = trimmed_text(params, "id");
  if (!id) return err("id is required");
  if (method == "tasks.update") return tasks_update(s, ctx, *id, params);
  ScheduledTask* task = local_task(s, *id);
  if (!task) return err_id("scheduled task {} not found", *id);
  if (method == "tasks.delete") {
    hub_task_delete(s, ctx, *id);
    // Answers from the request's own copy of the id; `task` points at the removed record by now
    // and must not be used.
    return ok_id(*id);
  }
  // hub_task_run_now silently does nothing for a running task, so without this check the caller
  // would be told ok though no run was started.
  if (task->last_status == RunStatus::Running) return err_id("scheduled task {} is already running", *id);
  hub_task_run_now(s, ctx, *id);
  // The ok says that the run was asked for, not that it succeeded: hub_task_run_now returns
  // nothing, and a failure is recorded on the task.
  return ok_id(*id);
}

}  // namespace mirvane::core
