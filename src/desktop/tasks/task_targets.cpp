/*
 * Works out the settings a scheduled task runs with, the destination of its runs and the words for
 * that destination, from the mirrored state passed in. task_run_context copies a thread, reuses
 * the composer's settings or assembles new ones for another device, with agent_for_device choosing
 * the agent. task_target_for_thread makes a target whose name task_target_name looks up, and
 * task_destination_label puts that name into a translated sentence. Whatever the state lacks comes
 * back as none or as a plain thread target.
 */
#include "desktop/tasks/task_targets.h"

#include "core/links/agent_calls/device_agents.h"
#include "core/model/bots/bot_records.h"
#include "core/model/i18n/i18n.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

bool same_device_or_local(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.value_or("") == b.value_or("");
}

core::RunContext run_context_from_thread(const core::Thread& thread) {
  core::RunContext c;
  c.project = thread.project;
  c.workspace = thread.workspace;
  c.machine = thread.machine;
  c.machine_name = thread.machine_name;
  c.agent = thread.agent;
  c.access = thread.access;
  c.model = thread.model;
  c.effort = thread.effort;
  return c;
}

namespace {

// With "a" and "b" enabled and a list of "c" available, "b" available, the result is "b": the
// first loop follows the device list's order, not the order of the enabled ids. If only "c" is
// available, the second loop takes it although it is not enabled.
std::optional<std::string> agent_for_device(const MirrorState& state, const ComposerChoice& composer,
                                            const std::optional<std::string>& device,
                                            const std::vector<DeviceAgentEntry>* agents) {
  const std::vector<std::string>& enabled = core::enabled_agents_for_device(state.store.prefs, device);
  if (agents) {
    for (const auto& a : *agents)
      if (a.available && std::find(enabled.begin(), enabled.end(), a.id) != enabled.end()) return a.id;
    for (const auto& a : *agents)
      if (a.available) return a.id;
  }
  if (!enabled.empty()) return enabled.front();
  return composer.agent;
}

}  // namespace

std::optional<core::RunContext> task_run_context(const MirrorState& state, const ComposerChoice& composer,
                                                 bool from_thread, uint64_t thread,
                                                 const std::optional<std::string>& device,
                                                 const std::vector<DeviceAgentEntry>* agents) {
  if (from_thread) {
    const core::Thread* t = mirror_thread(state, thread);
    if (!t) return std::nullopt;
    return run_context_from_thread(*t);
  }
  // The composer's own context can be none when it has no agent, and that none is passed on.
  if (same_device_or_local(device, composer.device)) return composer.context;
  std::optional<std::string> agent = agent_for_device(state, composer, device, agents);
  if (!agent || agent->empty()) return std::nullopt;

  core::RunContext c;
  c.agent = *agent;
  c.access = composer.access;
  if (device && !device->empty()) {
    c.machine = *device;
    c.machine_name = mirror_device_name(state, *device);
  }
  // The first workspace of the device in the state's order. It supplies the workspace id even when
  // the folder below comes from the preferences, and the pointer stays good because the state is
  // only read here.
  const core::Workspace* first = nullptr;
  for (const auto& w : state.store.workspaces)
    if (same_device_or_local(w.device, device)) {
      first = &w;
      break;
    }
  // Folders are keyed by device id, with the empty string for this device. A recorded folder wins
  // over the workspace's first project; with neither, the project stays unset.
  const auto& dirs = state.store.prefs.remote_dirs;
  if (auto it = dirs.find(device.value_or("")); it != dirs.end())
    c.project = it->second;
  else if (first && !first->projects.empty())
    c.project = first->projects.front();
  if (first) c.workspace = first->id;
  return c;
}

core::Target task_target_for_thread(const MirrorState& state, uint64_t thread) {
  core::Target target;
  target.kind = core::Target::Kind::Thread;
  target.thread = thread;
  const core::Thread* t = mirror_thread(state, thread);
  if (!t) return target;
  // A bot's thread that is a member of something else skips both this branch and the group lookup,
  // so it remains a thread target.
  if (t->bot && !t->member_of) {
    target.kind = core::Target::Kind::Bot;
    target.id = *t->bot;
    return target;
  }
  if (!t->bot) {
    // The stored groups are raw values, parsed here for the lookup; those that fail to parse are
    // left out. The group found points into this local list, so its id is copied before the list
    // goes away.
    std::vector<core::Group> groups;
    for (const auto& v : state.store.groups)
      if (auto g = core::group_from_value(v); g.ok()) groups.push_back(std::move(*g));
    if (const core::Group* g = core::snapshot_thread_group(groups, *t)) {
      target.kind = core::Target::Kind::Group;
      target.id = g->id;
    }
  }
  return target;
}

std::optional<std::string> task_target_name(const MirrorState& state, const core::Target& target) {
  using K = core::Target::Kind;
  switch (target.kind) {
    case K::NewThread: return std::nullopt;
    case K::Thread: {
      const core::Thread* t = mirror_thread(state, target.thread);
      if (!t) return std::nullopt;
      return t->title;
    }
    case K::Bot:
      // Values that do not parse are passed over, so one bad record does not hide the bots after
      // it.
      for (const auto& v : state.store.bots)
        if (auto b = core::Bot::from_json_value(v); b.ok() && b->id == target.id) return b->name;
      return std::nullopt;
    case K::Group:
      for (const auto& v : state.store.groups)
        if (auto g = core::group_from_value(v); g.ok() && g->id == target.id) return g->name;
      return std::nullopt;
  }
  return std::nullopt;
}

std::string task_destination_label(const core::Target& target, bool fresh, std::string_view name) {
  using K = core::Target::Kind;
  const std::string n(name);
  switch (target.kind) {
    case K::NewThread: return core::i18n_translate_owned("New thread each run");
    case K::Thread:
      return core::i18n_translate_fmt(fresh ? "Continue “{name}”, a new session each run" : "Continue “{name}”",
                                      {{"name", n}});
    case K::Bot:
      return core::i18n_translate_fmt(fresh ? "In {name}'s chat, a new topic each run" : "In {name}'s chat",
                                      {{"name", n}});
    case K::Group: return core::i18n_translate_fmt("In the group {name}", {{"name", n}});
  }
  return {};
}

}  // namespace mirvane::desktop
