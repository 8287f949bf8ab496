// Operations on workspace records and the look-ups in the hub's state that the service's
// hub and the desktop mirror share. All pure functions over the records
// they are given, except project_names_refresh, which replaces the
// process-wide project-name table.
#pragma once

#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// A new workspace with id "ws_" and a hyphenated version-7 UUID.
Workspace workspace_new(std::string title, std::optional<std::string> icon,
                        std::optional<std::string> device, std::optional<std::string> device_name);
// Puts a new folder first; a folder already listed keeps its place. Either
// way it is no longer listed as removed.
void workspace_add_project(Workspace& ws, const std::filesystem::path& folder);
void workspace_remove_project(Workspace& ws, const std::filesystem::path& folder);
bool workspace_has_project(const Workspace& ws, const std::filesystem::path& folder);
// A workspace of an SSH server that runs no core service. `has_core` tells
// whether the server behind a device id "ssh:<name>" runs one; by default
// the SSH servers' table (ssh_device_has_core) answers.
using HasCore = std::function<bool(std::string_view)>;
bool workspace_is_plain_ssh(const Workspace& ws, const HasCore& has_core);
bool workspace_is_plain_ssh(const Workspace& ws);
// Every device keeps at least one workspace.
bool workspace_can_delete(const std::vector<Workspace>& list, std::string_view id,
                          const HasCore& has_core);
bool workspace_can_delete(const std::vector<Workspace>& list, std::string_view id);

// The thread's workspace on its own device, else that device's first one.
const Workspace* snapshot_thread_workspace(const std::vector<Workspace>& workspaces,
                                           const Thread& thread);
// The bot's workspace on its own device, else that device's first one: the
// rule snapshot_thread_workspace applies to a thread.
const Workspace* workspace_of_bot(const std::vector<Workspace>& workspaces, const Bot& bot);
// Whether a scheduled task concerns the thread: both live on the same
// device (a task of this device also reaches threads of an SSH server
// without the service) and the task targets the thread, its bot's chat or
// its group's chat, or started it.
bool task_targets_thread(const ScheduledTask& task, const Thread& thread, const HasCore& has_core);
bool task_targets_thread(const ScheduledTask& task, const Thread& thread);
const Workspace* snapshot_find_workspace(const std::vector<Workspace>& workspaces,
                                         const std::optional<std::string>& active_workspace);

// The first record whose `id` is exactly `id` (bots, groups).
template <class T>
const T* snapshot_find_by_id(const std::vector<T>& list, std::string_view id) {
  for (const auto& x : list) {
    if (x.id == id) return &x;
  }
  return nullptr;
}
// The group of the thread's group chat.
template <class G>
const G* snapshot_thread_group(const std::vector<G>& groups, const Thread& thread) {
  if (!thread.group) return nullptr;
  auto id = thread.group->group();
  return id ? snapshot_find_by_id(groups, *id) : nullptr;
}

std::string cloud_agent_display_name(const RemoteAgent& agent);

// Rebuilds the process-wide project-name table: names of device workspaces
// first, then those of this device, so a local name wins.
void project_names_refresh(const std::vector<Workspace>& workspaces);

}  // namespace mirvane::core
