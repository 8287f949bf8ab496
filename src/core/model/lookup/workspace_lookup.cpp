/*
 * Edits a workspace's folder lists and works out which workspace or task goes with a thread or
 * bot. Folder comparisons go through paths_equal_normalized, so adding, removing and testing agree
 * on what the same folder is. When a thread or bot names a workspace on another device, that id is
 * passed over for the first workspace on its own device. The overloads without has_core pass
 * ssh_device_has_core to the full versions, so the rules exist once. Returned pointers point into
 * the caller's list and are good only while that list stays unchanged.
 */
#include "core/model/lookup/workspace_lookup.h"

#include "base/uuid.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/text.h"
#include "core/model/threads/thread_paths.h"

#include <algorithm>

namespace mirvane::core {

Workspace workspace_new(std::string title, std::optional<std::string> icon,
                        std::optional<std::string> device, std::optional<std::string> device_name) {
  Workspace ws;
  ws.id = "ws_" + base::uuid_hyphenated(base::uuid_v7());
  ws.title = std::move(title);
  ws.icon = std::move(icon);
  ws.device = std::move(device);
  ws.device_name = std::move(device_name);
  return ws;
}

namespace {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return paths_equal_normalized(a.native(), b.native());
}

template <class Map>
void erase_folder(Map& map, const std::filesystem::path& folder) {
  // The keys are compared as normalized paths rather than looked up, so an entry stored under
  // another spelling of the folder goes too.
  std::erase_if(map, [&](const auto& kv) { return paths_equal_normalized(kv.first, folder.native()); });
}

bool same_device(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two empty optionals compare equal, so records without a device count as sharing one.
  return a == b;
}

}  // namespace

void workspace_add_project(Workspace& ws, const std::filesystem::path& folder) {
  // This comes before the early return below, so a folder that is already listed also loses its
  // removed mark.
  std::erase_if(ws.removed_projects, [&](const auto& p) { return same_folder(p, folder); });
  if (workspace_has_project(ws, folder)) return;
  ws.projects.insert(ws.projects.begin(), folder);
}

void workspace_remove_project(Workspace& ws, const std::filesystem::path& folder) {
  std::erase_if(ws.projects, [&](const auto& p) { return same_folder(p, folder); });
  // The custom name and icon go with the folder; adding it again later does not bring them back.
  erase_folder(ws.project_names, folder);
  erase_folder(ws.project_icons, folder);
  bool listed = std::any_of(ws.removed_projects.begin(), ws.removed_projects.end(),
                            [&](const auto& p) { return same_folder(p, folder); });
  // The check keeps one entry per folder, so removing it twice, or removing one that was never a
  // project, records it once.
  if (!listed) ws.removed_projects.push_back(folder);
}

bool workspace_has_project(const Workspace& ws, const std::filesystem::path& folder) {
  return std::any_of(ws.projects.begin(), ws.projects.end(),
                     [&](const auto& p) { return same_folder(p, folder); });
}

bool workspace_is_plain_ssh(const Workspace& ws,
                            const std::function<bool(std::string_view)>& has_core) {
  // Ids without the "ssh:" prefix, such as "dev" or plain "ssh", give false without has_core being
  // asked.
  return ws.device && ws.device->size() > 3 && ws.device->starts_with("ssh:") &&
         !has_core(*ws.device);
}

bool workspace_is_plain_ssh(const Workspace& ws) {
  return workspace_is_plain_ssh(ws, ssh_device_has_core);
}

bool workspace_can_delete(const std::vector<Workspace>& list, std::string_view id) {
  return workspace_can_delete(list, id, ssh_device_has_core);
}

bool workspace_can_delete(const std::vector<Workspace>& list, std::string_view id,
                          const std::function<bool(std::string_view)>& has_core) {
  const Workspace* ws = snapshot_find_by_id(list, id);
  if (!ws) return false;
  // A plain SSH workspace may go even when it is the only one for its server; the rule below
  // applies to the rest.
  if (ws->device && workspace_is_plain_ssh(*ws, has_core)) return true;
  return std::any_of(list.begin(), list.end(), [&](const Workspace& other) {
    return other.id != ws->id && same_device(other.device, ws->device);
  });
}

const Workspace* workspace_of_bot(const std::vector<Workspace>& workspaces, const Bot& bot) {
  const Workspace* fallback = nullptr;
  for (const auto& ws : workspaces) {
    // The first workspace on the bot's device is the answer when the bot names none, or names one
    // that is gone or on another device. It stays null when the device has no workspace.
    if (same_device(ws.device, bot.device)) {
      fallback = &ws;
      break;
    }
  }
  if (!bot.workspace) return fallback;
  for (const auto& ws : workspaces)
    if (ws.id == *bot.workspace && same_device(ws.device, bot.device)) return &ws;
  return fallback;
}

bool task_targets_thread(const ScheduledTask& task, const Thread& thread) {
  return task_targets_thread(task, thread, ssh_device_has_core);
}

bool task_targets_thread(const ScheduledTask& task, const Thread& thread, const HasCore& has_core) {
  if (task.device) {
    // A task with a device needs an exact match, so a thread without a machine fails here too.
    if (thread.machine != task.device) return false;
  } else if (thread.machine) {
    const std::string& m = *thread.machine;
    // A task without a device accepts a thread on a machine only when that is an SSH server
    // without a core: "ssh:plain" passes, "peer:x" does not.
    if (!(m.size() >= 4 && m.starts_with("ssh:") && !has_core(m))) return false;
  }
  const Target& target = task.target;
  switch (target.kind) {
    case Target::Kind::Thread:
      if (thread.id == target.thread) return true;
      break;
    case Target::Kind::Bot:
      // Threads with member_of set carry the bot's id as well, but they are not its own chat.
      if (thread.bot && *thread.bot == target.id && !thread.member_of) return true;
      break;
    case Target::Kind::Group:
      // A bot's own thread inside the group also has the group set, so threads with a bot are left
      // out.
      if (thread.group && !thread.bot)
        if (auto group = thread.group->group(); group && *group == target.id) return true;
      break;
    case Target::Kind::NewThread:
      break;
  }
  // Reached when the target did not match: a thread that this task started still counts, whatever
  // the target kind.
  return thread.task && *thread.task == task.id;
}

const Workspace* snapshot_thread_workspace(const std::vector<Workspace>& workspaces,
                                           const Thread& thread) {
  const Workspace* fallback = nullptr;
  for (const auto& ws : workspaces) {
    if (same_device(ws.device, thread.machine)) {
      fallback = &ws;
      break;
    }
  }
  if (!thread.workspace) return fallback;
  for (const auto& ws : workspaces) {
    // Both the id and the device must match; an id left over from another device falls through to
    // the fallback.
    if (ws.id == *thread.workspace && same_device(ws.device, thread.machine)) return &ws;
  }
  return fallback;
}

const Workspace* snapshot_find_workspace(const std::vector<Workspace>& workspaces,
                                         const std::optional<std::string>& active_workspace) {
  if (!active_workspace) return nullptr;
  return snapshot_find_by_id(workspaces, *active_workspace);
}

std::string cloud_agent_display_name(const RemoteAgent& agent) {
  // Names made only of blanks count as missing, so the order is display name, then name, then the
  // id as it stands.
  if (auto d = trim(agent.display_name); !d.empty()) return std::string(d);
  if (auto n = trim(agent.name); !n.empty()) return std::string(n);
  return agent.id;
}

void project_names_refresh(const std::vector<Workspace>& workspaces) {
  std::vector<std::pair<std::string, std::string>> names;
  for (bool local : {false, true}) {
    for (const auto& ws : workspaces) {
      // In the first pass local is false and workspaces without a device are skipped; in the
      // second those with one are. Names for this device therefore end up last in the list.
      if (ws.device.has_value() == local) continue;
      for (const auto& [folder, name] : ws.project_names) names.emplace_back(folder, name);
    }
  }
  project_names_replace(std::move(names));
}

}  // namespace mirvane::core
